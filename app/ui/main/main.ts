// The main window's page script.
import { applyPagePlatform, applyPageTheme, commandApi, onEvent } from '../shared';

applyPagePlatform();
commandApi.getSettings().then(
  (settings) => applyPageTheme(settings.theme),
  (failure: unknown) => console.error('get_settings failed', failure),
);
onEvent('settings-changed', (settings) => applyPageTheme(settings.theme)).catch((failure: unknown) =>
  console.error('listening to settings-changed failed', failure),
);
