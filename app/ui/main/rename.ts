// The inline editor that replaces a sheet's name with a text field, and the page's check of
// a new name before the backend sees it.
import { errorText } from '../editor/dom';
import type { SheetEntry } from '../shared';
import { controlCharacterProblem, hasControlCharacter, nameKey } from './sheet-names';

export interface RenameOptions {
  target: HTMLElement;
  name: string;
  label: string;
  validate(name: string): string | null | undefined;
  commit(name: string): Promise<unknown>;
  // Called once the editor has closed; `hadFocus` tells whether the keyboard focus was in
  // its field then (Enter or Escape), so the owner can give it a place again.
  onDone?(hadFocus: boolean): void;
}

// The bubble keeps this far inside the window.
const bubbleMargin = 8;

// The editor opened last, while it stays open: one at a time in the window.
let openEditor: HTMLElement | null = null;

export function isRenaming(within?: Element): boolean {
  if (!openEditor?.isConnected) return false;
  return within === undefined || within.contains(openEditor);
}

export function validateSheetName(name: string, id: string, sheets: readonly SheetEntry[]): string | null {
  const trimmed = name.trim();
  if (trimmed === '') return 'Enter a name.';
  if (/[/:]/.test(trimmed)) return 'A name can’t contain “/” or “:”.';
  if (hasControlCharacter(trimmed)) return controlCharacterProblem;
  const key = nameKey(trimmed);
  const other = sheets.find((sheet) => sheet.id !== id && nameKey(sheet.name) === key);
  if (other) return `There’s already a sheet called “${other.name}”.`;
  return null;
}

function randomSuffix(): string {
  return Math.random().toString(36).slice(2, 10).padEnd(8, '0');
}

export class InlineRename {
  private committing = false;
  private done = false;
  private readonly editor = document.createElement('span');
  private readonly input = document.createElement('input');
  private readonly error = document.createElement('span');

  constructor(private readonly options: RenameOptions) {
    const { editor, input, error } = this;
    editor.className = 'rename';
    input.type = 'text';
    input.className = 'rename-input';
    input.value = options.name;
    input.spellcheck = false;
    input.autocomplete = 'off';
    input.setAttribute('aria-label', options.label);
    error.className = 'rename-error';
    error.setAttribute('role', 'alert');
    error.id = `rename-error-${randomSuffix()}`;
    error.hidden = true;
    editor.append(input, error);

    options.target.hidden = true;
    options.target.after(editor);
    openEditor = editor;
    input.focus();
    input.select();

    // The title's double click and a row's click must not act on presses inside the field.
    for (const type of ['mousedown', 'click', 'dblclick']) editor.addEventListener(type, (e) => e.stopPropagation());
    input.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        this.attempt(false);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        this.close();
      }
    });
    // Inside a row's button, the button would take the release of these keys as a press.
    input.addEventListener('keyup', (event) => {
      if (event.key === ' ' || event.key === 'Enter') event.preventDefault();
    });
    input.addEventListener('input', () => {
      error.hidden = true;
      input.removeAttribute('aria-invalid');
    });
    input.addEventListener('blur', () => this.attempt(true));
    window.addEventListener('resize', this.placeError);
    document.addEventListener('scroll', this.placeError, true);
  }

  private attempt(leaving: boolean): void {
    if (this.committing || this.done) return;
    const name = this.input.value.trim();
    if (name === this.options.name) {
      this.close();
      return;
    }
    const problem = this.options.validate(name);
    if (problem) {
      if (leaving) this.close();
      else this.showProblem(problem);
      return;
    }
    this.committing = true;
    this.input.readOnly = true;
    this.options.commit(name).then(
      () => this.close(),
      (failure: unknown) => {
        this.committing = false;
        if (this.done) return;
        this.input.readOnly = false;
        this.showProblem(errorText(failure));
        if (!leaving) this.input.focus();
      },
    );
  }

  private showProblem(text: string): void {
    this.error.textContent = text;
    this.error.hidden = false;
    this.input.setAttribute('aria-invalid', 'true');
    this.input.setAttribute('aria-describedby', this.error.id);
    this.placeError();
  }

  // The bubble is fixed to the window, 6px below the field at its left edge, so that no
  // scrolling or clipping box around the field (the sheet list, the sidebar) cuts it off or
  // grows for it; it stays inside the window, above the field where there is no room below.
  private readonly placeError = (): void => {
    if (this.error.hidden) return;
    const field = this.input.getBoundingClientRect();
    const bubble = this.error.getBoundingClientRect();
    const left = Math.max(0, Math.min(field.left, window.innerWidth - bubble.width - bubbleMargin));
    let top = field.bottom + 6;
    if (top + bubble.height > window.innerHeight - bubbleMargin) top = Math.max(0, field.top - 6 - bubble.height);
    this.error.style.left = `${left}px`;
    this.error.style.top = `${top}px`;
  };

  private close(): void {
    if (this.done) return;
    this.done = true;
    const hadFocus = document.activeElement === this.input;
    if (openEditor === this.editor) openEditor = null;
    window.removeEventListener('resize', this.placeError);
    document.removeEventListener('scroll', this.placeError, true);
    this.editor.remove();
    this.options.target.hidden = false;
    this.options.onDone?.(hadFocus);
  }
}
