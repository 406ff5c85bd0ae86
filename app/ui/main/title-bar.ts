// The main window's title bar: the shown sheet's name (double click renames it), its save
// state, the keep-on-top pin, the cheatsheet and settings buttons, and the update pill with
// its restart question.
import { errorText, requiredElement } from '../editor/dom';
import { restartQuestion, type UpdateStatus } from '../shared';
import { InlineRename, isRenaming } from './rename';

// "gone" and "not-text": the file of the shown sheet was deleted or can't be read as text;
// said in the bar itself, not only in a tooltip.
export type SaveState =
  | { state: 'saved' }
  | { state: 'saving' }
  | { state: 'error'; error: unknown }
  | { state: 'gone' }
  | { state: 'not-text' };

export interface TitleBarHandlers {
  validateName(name: string): string | null | undefined;
  rename(name: string): Promise<unknown>;
  togglePin(): void;
  openSettings(): void;
  openCheatsheet(): void;
  // Never rejects: the controller shows its own notice.
  installUpdate(): Promise<unknown>;
  // Where the keyboard goes when the name's editor closes by Enter or Escape.
  focusEditor(): void;
}

const saveTexts = {
  saved: 'Saved',
  saving: 'Saving…',
  error: 'Not saved',
  gone: 'File deleted – type to keep it',
  'not-text': 'File can’t be read as text',
} as const;

export class TitleBar {
  readonly name = requiredElement('sheet-name');
  readonly status = requiredElement('save-status');
  readonly pin = requiredElement<HTMLButtonElement>('pin');
  readonly update = requiredElement('update');
  readonly updatePill = requiredElement<HTMLButtonElement>('update-pill');
  readonly updateConfirm = requiredElement('update-confirm');
  readonly restart = requiredElement<HTMLButtonElement>('update-restart');
  private readonly question = requiredElement('update-confirm-text');
  private readonly later = requiredElement<HTMLButtonElement>('update-later');
  currentName = '';
  confirming = false;

  constructor(readonly handlers: TitleBarHandlers) {
    const cheatsheet = requiredElement<HTMLButtonElement>('open-cheatsheet-icon');
    const settings = requiredElement<HTMLButtonElement>('open-settings');
    this.name.addEventListener('dblclick', (event) => {
      event.preventDefault();
      if (isRenaming() || this.currentName === '') return;
      new InlineRename({
        target: this.name,
        name: this.currentName,
        label: 'Sheet name',
        validate: (typed) => this.handlers.validateName(typed),
        commit: (typed) => this.handlers.rename(typed),
        onDone: (hadFocus) => {
          if (hadFocus) this.handlers.focusEditor();
        },
      });
    });
    this.pin.addEventListener('click', () => this.handlers.togglePin());
    cheatsheet.addEventListener('click', () => this.handlers.openCheatsheet());
    settings.addEventListener('click', () => this.handlers.openSettings());
    this.wireUpdate();
  }

  setName(name: string): void {
    this.currentName = name;
    this.name.textContent = name;
    document.title = name === '' ? 'Pellan' : `${name} – Pellan`;
  }

  setSaveState(save: SaveState): void {
    // Every keystroke reports "saving": an unchanged status leaves the page's layout alone.
    if (save.state !== 'error' && this.status.dataset.state === save.state) return;
    this.status.dataset.state = save.state;
    this.status.textContent = saveTexts[save.state];
    this.status.removeAttribute('title');
    if (save.state !== 'error') return;
    // Sighted users find the reason in the tooltip, screen readers hear it.
    const reason = errorText(save.error);
    this.status.title = reason;
    const spoken = document.createElement('span');
    spoken.className = 'sr-only';
    spoken.textContent = `: ${reason}`;
    this.status.append(spoken);
  }

  // Shows only what the settings say; a click changes nothing until they come back.
  setPinned(pinned: boolean): void {
    this.pin.setAttribute('aria-pressed', String(pinned));
    this.pin.title = pinned ? 'Keeping on top' : 'Keep on top';
  }

  setUpdate(status: UpdateStatus): void {
    const ready = status.state === 'ready';
    this.update.hidden = !ready;
    if (!ready) {
      this.setConfirming(false);
      return;
    }
    const what = typeof status.version === 'string' && status.version !== '' ? `Pellan ${status.version}` : 'A new version of Pellan';
    this.updatePill.title = `${what} is ready to install`;
    this.question.textContent = restartQuestion(status.version);
  }

  setConfirming(open: boolean, focusBack = false): void {
    this.confirming = open;
    this.updateConfirm.hidden = !open;
    this.updatePill.setAttribute('aria-expanded', String(open));
    if (open) this.restart.focus();
    else if (focusBack) this.updatePill.focus();
  }

  private wireUpdate(): void {
    this.updatePill.addEventListener('click', () => this.setConfirming(!this.confirming));
    this.later.addEventListener('click', () => this.setConfirming(false, true));
    this.restart.addEventListener('click', () => {
      this.restart.disabled = true;
      const settle = () => {
        this.restart.disabled = false;
        this.setConfirming(false);
      };
      this.handlers.installUpdate().then(settle, settle);
    });
    this.update.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !this.confirming) return;
      event.preventDefault();
      this.setConfirming(false, true);
    });
    document.addEventListener(
      'pointerdown',
      (event) => {
        if (this.confirming && !(event.target instanceof Node && this.update.contains(event.target))) this.setConfirming(false);
      },
      true,
    );
  }
}
