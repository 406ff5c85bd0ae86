// Outside changes of the shown sheet's file: whether the file's new text replaces the
// editor's or the user's version stays, the smallest edit that brings it in, and the edit
// that appends a line from the quick panel.
import { Annotation } from '@codemirror/state';
import { currentPlatform, type Platform } from '../shared/platform';
import { asEditorText } from './editor-text';
import type { SaveReply, SheetChangedOnDiskPayload, SheetFileProblem } from '../shared/types';

// Marks the edit that brings a file's text in, so that it is evaluated but not saved back.
export const fromDisk = Annotation.define<boolean>();

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

export type DiskChangeAction = 'same' | 'replace' | 'keep-local';

export interface DiskChangeInput {
  local: string; // the editor's text
  saved: string; // the text last known to be in the file
  saving: boolean; // a text waits to be saved or a save runs
}

const sameText = (a: string, b: string) => a === b || asEditorText(a) === asEditorText(b);

export function diskChangeAction({ local, saved, saving }: DiskChangeInput, outside: string): DiskChangeAction {
  if (sameText(outside, local)) return 'same';
  if (!saving && sameText(local, saved)) return 'replace';
  return 'keep-local';
}

export function minimalEdit(before: string, after: string): TextChange {
  const n = Math.min(before.length, after.length);
  let start = 0;
  while (start < n && before.charCodeAt(start) === after.charCodeAt(start)) start += 1;
  let end = 0;
  while (
    end < n - start &&
    before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)
  )
    end += 1;
  return { from: start, to: before.length - end, insert: after.slice(start, after.length - end) };
}

export function appendLineChange(text: string, line: string): TextChange {
  const bare = line.replace(/\r?\n+$/, '');
  const insert = text !== '' && !text.endsWith('\n') ? `\n${bare}` : bare;
  return { from: text.length, to: text.length, insert };
}

const anotherComputer = (platform: Platform) => (platform === 'mac' ? 'another Mac' : 'another computer');

export function keptLocalNotice(platform: Platform = currentPlatform): string {
  return `Changed on ${anotherComputer(platform)}. Kept your version.`;
}

// What the user hears of a save that did more than write: the other version kept as a
// conflict copy, or a sheet whose file had gone saved again. Nothing for a plain save.
export function saveReplyNotice(name: string, reply: SaveReply | null, platform: Platform = currentPlatform): string | null {
  if (reply?.conflictCopy !== undefined) {
    const kept = `Changed on ${anotherComputer(platform)}. Kept your version; the other one is in “${reply.conflictCopy}”.`;
    return reply.conflictCopyIsText === false ? `${kept} It isn’t text, so the list can’t show it; it stays in the folder.` : kept;
  }
  if (reply?.savedAs !== undefined) {
    return reply.savedAs === name
      ? `“${name}” was deleted from the sheets folder. Your text is saved in it again.`
      : `“${name}” was deleted from the sheets folder. Your text is saved as “${reply.savedAs}”.`;
  }
  return null;
}

// Said at once when the shown sheet's file goes away or stops being text.
export function fileProblemNotice(name: string, problem: SheetFileProblem): string {
  return problem === 'gone'
    ? `“${name}” was deleted from the sheets folder. It stays here; typing saves it again.`
    : `“${name}” was changed by another program into something that isn’t text. Your version stays here; the other one is kept when you save.`;
}

// What merging needs of the main window.
export interface MergeTarget {
  shown: {
    readonly id: string;
    saved: string;
    canSave: boolean;
    // The file is gone or isn't text; a text from the file ends that.
    problem?: SheetFileProblem | null;
    readonly autosave: { readonly idle: boolean; change(text: string): void };
  } | null;
  editorText(): string;
  // Dispatches the change with the fromDisk annotation.
  applyDiskEdit(change: TextChange): void;
  markSaved(): void;
  showNotice(text: string): void;
}

export function mergeDiskChange(page: MergeTarget, { id, text }: SheetChangedOnDiskPayload): void {
  const shown = page.shown;
  if (!shown || shown.id !== id) return;
  const local = page.editorText();
  const action = diskChangeAction({ local, saved: shown.saved, saving: !shown.autosave.idle }, text);
  shown.saved = text;
  if (shown.problem) {
    // The file is back as text.
    shown.problem = null;
    if (shown.autosave.idle && shown.canSave) page.markSaved();
  }
  if (action === 'same') return;
  if (action === 'replace') {
    // The editor would turn the file's line breaks into line feeds anyway; comparing in its
    // form keeps the change to the lines that differ.
    page.applyDiskEdit(minimalEdit(local, asEditorText(text)));
    if (!shown.canSave) {
      shown.canSave = true;
      page.markSaved();
    }
    return;
  }
  page.showNotice(keptLocalNotice());
  // The user's version goes over the outside one, which the save keeps as a conflict
  // copy first and names.
  if (shown.canSave) shown.autosave.change(local);
}
