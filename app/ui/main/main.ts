// The main window's page script.
import { applyPagePlatform } from '../shared/platform';

applyPagePlatform();
