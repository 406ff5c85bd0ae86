// The main window's queue of sheet operations: opening, creating, renaming and deleting
// sheets, reloading after a folder switch and appending a quick panel line, one at a time
// in the order asked for, so that none starts while another is half done.
import { errorText } from '../editor/dom';
import type { commandApi } from '../shared/backend';
import type { SheetEntry } from '../shared/types';
import { appendLineChange, type TextChange } from './merge';
import { nextAfterDelete } from './sheet-names';

export class SheetQueue {
  private tail: Promise<unknown> = Promise.resolve();
  // The create that is queued or running; further requests join it.
  pendingCreate: Promise<void> | null = null;

  // The operation starts once every one queued before it has settled, whatever the outcome.
  run<T>(operation: () => Promise<T>): Promise<T> {
    const result = this.tail.then(operation);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

export interface SheetTarget {
  id: string;
  name?: string;
}

// The part of a shown sheet the operations change.
export interface QueuedSheet {
  id: string;
  name: string;
  canSave: boolean;
  readonly autosave: { flush(): Promise<void>; discard(): void; change(text: string): void };
}

// What the operations need of the main window.
export interface SheetPage {
  readonly queue: SheetQueue;
  readonly api: Pick<typeof commandApi, 'createSheet' | 'renameSheet' | 'deleteSheet' | 'initialSheet' | 'listSheets'>;
  knownSheets: SheetEntry[];
  readonly shown: QueuedSheet | null;
  showSheet(entry: SheetTarget): Promise<void>;
  // No sheet is shown until the next showSheet.
  dropShown(): void;
  editorText(): string;
  // Dispatches the change as typed input ("input.append"), scrolled into view as needed.
  appendToEditor(change: TextChange): void;
  focusEditor(): void;
  showNotice(text: string): void;
  setShownName(name: string): void;
  renderSheetList(): void;
  sheetRenamed(oldId: string, newId: string): void;
}

// Replaces the entry of `oldId` in place, or puts the entry first. A list that already
// carries the new id (a `sheets-changed` sent before the rename's reply came) keeps one
// entry for it, where the old one stood or else where it stands.
export function upsertSheetEntry(list: readonly SheetEntry[], entry: SheetEntry, oldId = entry.id): SheetEntry[] {
  let at = list.findIndex((known) => known.id === oldId);
  if (at < 0) at = list.findIndex((known) => known.id === entry.id);
  if (at < 0) return [entry, ...list];
  return list.flatMap((known, i) => (i === at ? [entry] : known.id === entry.id ? [] : [known]));
}

// initial_sheet may have created its sheet while list_sheets ran.
export function withInitialSheet(list: readonly SheetEntry[], initial: SheetEntry): SheetEntry[] {
  return list.some((entry) => entry.id === initial.id) ? [...list] : [initial, ...list];
}

export function openSheetFromList(page: SheetPage, id: string): Promise<void> {
  // Decided when asked, not when it would run.
  if (page.shown?.id === id) {
    page.focusEditor();
    return Promise.resolve();
  }
  return page.queue
    .run(() => page.showSheet({ id }))
    .catch((failure: unknown) => page.showNotice(`Couldn’t open that sheet: ${errorText(failure)}`));
}

export function requestNewSheet(page: SheetPage): Promise<void> {
  const { queue } = page;
  if (queue.pendingCreate) return queue.pendingCreate;
  const created = queue
    .run(async () => {
      const entry = await page.api.createSheet();
      page.knownSheets = upsertSheetEntry(page.knownSheets, entry);
      await page.showSheet(entry);
    })
    .catch((failure: unknown) => page.showNotice(`Couldn’t create a sheet: ${errorText(failure)}`))
    .finally(() => {
      if (queue.pendingCreate === created) queue.pendingCreate = null;
    });
  queue.pendingCreate = created;
  return created;
}

// Settles with the renamed entry; rejects with the backend's failure, which the rename
// editor shows.
export function renameSheetEntry(page: SheetPage, id: string, name: string): Promise<SheetEntry> {
  return page.queue.run(async () => {
    const shown = page.shown?.id === id ? page.shown : null;
    // The text is saved under the old id first.
    if (shown) await shown.autosave.flush();
    const entry = await page.api.renameSheet(id, name);
    page.knownSheets = upsertSheetEntry(page.knownSheets, entry, id);
    page.sheetRenamed(id, entry.id);
    if (shown) {
      shown.id = entry.id;
      shown.name = entry.name;
      page.setShownName(entry.name);
    }
    page.renderSheetList();
    return entry;
  });
}

// Rejects with the backend's failure, which the row's confirmation shows.
export function deleteSheetEntry(page: SheetPage, id: string): Promise<void> {
  return page.queue.run(async () => {
    const shown = page.shown?.id === id ? page.shown : null;
    const before = page.knownSheets;
    if (shown) {
      shown.canSave = false;
      shown.autosave.discard();
      await shown.autosave.flush();
    }
    try {
      await page.api.deleteSheet(id);
    } catch (failure) {
      if (shown) {
        shown.canSave = true;
        shown.autosave.change(page.editorText());
      }
      throw failure;
    }
    page.knownSheets = page.knownSheets.filter((entry) => entry.id !== id);
    page.renderSheetList();
    if (!shown) return;
    page.dropShown();
    const next = nextAfterDelete(before, id);
    if (next) {
      await page.showSheet(next);
      return;
    }
    const entry = await page.api.createSheet();
    page.knownSheets = upsertSheetEntry(page.knownSheets, entry);
    await page.showSheet(entry);
  });
}

export function reloadSheetsFolder(page: SheetPage): Promise<void> {
  return page.queue.run(async () => {
    // The backend has already written the unsaved texts into the old folder.
    page.shown?.autosave.discard();
    let initial: SheetEntry;
    let list: SheetEntry[];
    try {
      [initial, list] = await Promise.all([page.api.initialSheet(), page.api.listSheets()]);
    } catch (failure) {
      page.showNotice(`Couldn’t open the new sheets folder: ${errorText(failure)}`);
      return;
    }
    page.knownSheets = withInitialSheet(list, initial);
    await page.showSheet(initial);
  });
}

export function appendLineToSheet(page: SheetPage, { id, line }: { id: string; line: string }): Promise<void> {
  return page.queue.run(async () => {
    try {
      if (page.shown?.id !== id) await page.showSheet({ id });
      const shown = page.shown;
      if (!shown || shown.id !== id) throw new Error('the sheet isn’t open');
      page.appendToEditor(appendLineChange(page.editorText(), line));
      // Saved at once, not after the usual delay.
      await shown.autosave.flush();
    } catch (failure) {
      page.showNotice(`Couldn’t add the line: ${errorText(failure)}`);
    }
  });
}
