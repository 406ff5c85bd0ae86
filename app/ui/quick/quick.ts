// The quick panel's page script.
import { applyPagePlatform } from '../shared/platform';

applyPagePlatform();
