// The settings window's page script: loads the settings into the store, keeps the theme and
// the store current, builds the tabs, and closes the window on a plain Escape.
import { applyPagePlatform, applyPageTheme, commandApi, isPlainEscape, onEvent, shellApi, type Settings } from '../shared';
import { SettingsStore } from './store';
import { buildTabs } from './tabs';

async function startSettingsPage(): Promise<void> {
  applyPagePlatform();
  const app = document.getElementById('app') as HTMLElement;
  let settings: Settings;
  try {
    settings = await commandApi.getSettings();
  } catch (failure) {
    app.textContent = `Couldn’t load the settings: ${String(failure)}`;
    return;
  }
  applyPageTheme(settings.theme);
  const store = new SettingsStore(settings);
  store.subscribe((next) => applyPageTheme(next.theme));
  onEvent('settings-changed', (next) => store.set(next)).catch((failure: unknown) =>
    console.error('listening to settings-changed failed', failure),
  );
  buildTabs(app, store);
  document.addEventListener('keydown', (event) => {
    if (!isPlainEscape(event)) return;
    event.preventDefault();
    // A control that acts on losing the focus (the globals, the recorder) does so first.
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    shellApi.closeWindow().catch((failure: unknown) => console.error('close settings failed', failure));
  });
}

void startSettingsPage();
