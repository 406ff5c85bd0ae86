// The small rules about sheet names and counts that the sheet list, the rename check and
// the main window controller share.
import type { SheetEntry } from '../shared';

// Names from a synced folder may come in either Unicode form; both must match.
export function nameKey(name: string): string {
  return name.normalize('NFC').toLocaleLowerCase();
}

// Control characters, and what lets a name lie about itself in a list or a file manager:
// the line and paragraph separators and the bidirectional embeddings, overrides and isolates.
const controlCharacters = /[\u0000-\u001f\u007f-\u009f\u2028-\u202e\u2066-\u2069]/u;
export const controlCharacterProblem = "Sheet names can't contain line breaks or control characters";

export function hasControlCharacter(name: string): boolean {
  return controlCharacters.test(name);
}

export function filterSheets<T extends Pick<SheetEntry, 'name'>>(sheets: readonly T[], query: string): T[] {
  const key = nameKey(query.trim());
  if (key === '') return [...sheets];
  return sheets.filter((sheet) => nameKey(sheet.name).includes(key));
}

export function lineCountText(count: number): string {
  return count === 1 ? '1 line' : `${count} lines`;
}

// The sheet to show once `id` is gone, from the list as it was before the delete.
export function nextAfterDelete<T extends Pick<SheetEntry, 'id'>>(sheets: readonly T[], id: string): T | null {
  const at = sheets.findIndex((sheet) => sheet.id === id);
  if (at < 0) return sheets[0] ?? null;
  return sheets[at + 1] ?? sheets[at - 1] ?? null;
}
