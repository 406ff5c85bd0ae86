// The cheatsheet's page script.
import { applyPagePlatform } from '../shared/platform';

applyPagePlatform();
