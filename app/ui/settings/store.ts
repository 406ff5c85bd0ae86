// The settings window's one copy of the settings: filled from get_settings, kept current by
// the replies of update_settings and by settings-changed, and compared as JSON text so that
// the echo of a change notifies once.
import { commandApi, type Settings, type SettingsPatch } from '../shared';

export type SettingsListener = (settings: Settings) => void;
export type SendPatch = (patch: SettingsPatch) => Promise<Settings>;

// The backend's error sentences arrive as texts, the shell's own failures may be error
// objects; anything else gets a sentence of its own.
export function failureText(failure: unknown): string {
  if (typeof failure === 'string' && failure !== '') return failure;
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    const { message } = failure as { message: unknown };
    if (typeof message === 'string' && message !== '') return message;
  }
  return 'Something went wrong.';
}

export class SettingsStore {
  private settings: Settings;
  private snapshot: string;
  private readonly listeners: SettingsListener[] = [];

  constructor(
    settings: Settings,
    private readonly send: SendPatch = commandApi.updateSettings,
  ) {
    this.settings = settings;
    this.snapshot = JSON.stringify(settings);
  }

  current(): Settings {
    return this.settings;
  }

  // First called at the next notification, never at once.
  subscribe(listener: SettingsListener): void {
    this.listeners.push(listener);
  }

  set(settings: Settings): void {
    const text = JSON.stringify(settings);
    if (text === this.snapshot) return;
    this.settings = settings;
    this.snapshot = text;
    this.notify();
  }

  notify(): void {
    for (const listener of this.listeners) listener(this.settings);
  }

  // Null when saved; the failure's text when refused, after every control has been shown
  // the stored value again (which undoes a control's early display). Never rejects.
  async update(patch: SettingsPatch): Promise<string | null> {
    try {
      this.set(await this.send(patch));
      return null;
    } catch (failure) {
      this.notify();
      return failureText(failure);
    }
  }
}
