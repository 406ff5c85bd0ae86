// The tables of outside changes: which action a file's new text gets, the smallest edit,
// the appended line, and what merging does to the shown sheet.
import { describe, expect, test } from 'vitest';
import {
  appendLineChange,
  diskChangeAction,
  fileProblemNotice,
  keptLocalNotice,
  mergeDiskChange,
  saveReplyNotice,
  minimalEdit,
  type DiskChangeAction,
  type MergeTarget,
  type TextChange,
} from './merge';

const apply = (text: string, { from, to, insert }: TextChange) => text.slice(0, from) + insert + text.slice(to);

test.each<[string, { local: string; saved: string; saving: boolean }, string, DiskChangeAction]>([
  ['the outside text is the editor’s', { local: 'a\nb', saved: 'x', saving: true }, 'a\nb', 'same'],
  ['it differs only in its line breaks', { local: 'a\nb\nc', saved: 'a', saving: false }, 'a\r\nb\rc', 'same'],
  ['no edit since the file was last known', { local: 'a', saved: 'a', saving: false }, 'b', 'replace'],
  ['a file with carriage returns, not edited', { local: 'a\nb', saved: 'a\r\nb', saving: false }, 'a\r\nc', 'replace'],
  ['unsaved edits', { local: 'a!', saved: 'a', saving: false }, 'b', 'keep-local'],
  ['a save waits or runs, even with the editor at the file’s text', { local: 'a', saved: 'a', saving: true }, 'b', 'keep-local'],
])('diskChangeAction: %s', (_name, input, outside, action) => {
  expect(diskChangeAction(input, outside)).toBe(action);
});

test.each<[string, string, string, TextChange]>([
  ['an insertion in the middle', 'abc', 'abXc', { from: 2, to: 2, insert: 'X' }],
  ['a repeated letter removed at the end', 'aaa', 'aa', { from: 2, to: 3, insert: '' }],
  ['a repeated letter added', 'aa', 'aaa', { from: 2, to: 2, insert: 'a' }],
  ['a changed middle line', 'x = 1\ny = 2\nz = 3', 'x = 1\ny = 20\nz = 3', { from: 11, to: 11, insert: '0' }],
  ['everything new', 'abc', 'xyz', { from: 0, to: 3, insert: 'xyz' }],
  ['from empty', '', 'new', { from: 0, to: 0, insert: 'new' }],
  ['to empty', 'old', '', { from: 0, to: 3, insert: '' }],
  ['equal texts', 'same', 'same', { from: 4, to: 4, insert: '' }],
  ['code units of a pair beyond the basic plane', 'a😀b', 'a😁b', { from: 2, to: 3, insert: '\uDE01' }],
])('minimalEdit: %s', (_name, before, after, change) => {
  expect(minimalEdit(before, after)).toEqual(change);
  expect(apply(before, change)).toBe(after);
});

test.each<[string, string, string, string]>([
  ['an empty sheet: the line is the whole text', '', '12 * 3', '12 * 3'],
  ['a sheet ending with a line break: the blank last line is filled', 'a\n', '12 * 3', 'a\n12 * 3'],
  ['a last line with text: a line break, then the line', 'a', '12 * 3', 'a\n12 * 3'],
  ['a trailing line break is dropped', 'a', '12 * 3\n', 'a\n12 * 3'],
  ['several trailing line feeds are dropped', 'a', '12\n\n\n', 'a\n12'],
  ['of several CR LF pairs only the last goes', 'a', '12\r\n\r\n', 'a\n12\r\n'],
  ['a line feed inside the line stays', '', 'x\ny', 'x\ny'],
])('appendLineChange: %s', (_name, text, line, after) => {
  const change = appendLineChange(text, line);
  expect([change.from, change.to]).toEqual([text.length, text.length]);
  expect(apply(text, change)).toBe(after);
});

test.each([
  ['windows', 'Changed on another computer. Kept your version.'],
  ['linux', 'Changed on another computer. Kept your version.'],
  ['mac', 'Changed on another Mac. Kept your version.'],
] as const)('the kept-version notice on %s', (platform, text) => {
  expect(keptLocalNotice(platform)).toBe(text);
});

// The fault: "Kept your version" named no other version, because none was kept.
test.each([
  ['a plain save says nothing', 'linux', null, null],
  ['the other version kept', 'linux', { conflictCopy: 'Car (conflict 2026-12-16 14.05)', conflictCopyIsText: true },
    'Changed on another computer. Kept your version; the other one is in “Car (conflict 2026-12-16 14.05)”.'],
  ['on a Mac', 'mac', { conflictCopy: 'Car (conflict 2026-12-16 14.05)', conflictCopyIsText: true },
    'Changed on another Mac. Kept your version; the other one is in “Car (conflict 2026-12-16 14.05)”.'],
  ['a copy that isn’t text', 'linux', { conflictCopy: 'Car (conflict 2026-12-16 14.05)', conflictCopyIsText: false },
    'Changed on another computer. Kept your version; the other one is in “Car (conflict 2026-12-16 14.05)”. It isn’t text, so the list can’t show it; it stays in the folder.'],
  ['saved again under its name', 'linux', { savedAs: 'Car' }, '“Car” was deleted from the sheets folder. Your text is saved in it again.'],
  ['saved again under a free name', 'linux', { savedAs: 'Car 2' }, '“Car” was deleted from the sheets folder. Your text is saved as “Car 2”.'],
] as const)('the save notice: %s', (_case, platform, reply, text) => {
  expect(saveReplyNotice('Car', reply, platform)).toBe(text);
});

test('a file gone or not text is said in words', () => {
  expect(fileProblemNotice('Car', 'gone')).toBe('“Car” was deleted from the sheets folder. It stays here; typing saves it again.');
  expect(fileProblemNotice('Car', 'not-text')).toContain('isn’t text');
});

describe('mergeDiskChange', () => {
  function page(editor: string, shown: { id?: string; saved?: string; canSave?: boolean; idle?: boolean } = {}) {
    const seen = { edits: [] as TextChange[], notices: [] as string[], changes: [] as string[], markedSaved: 0 };
    const target: MergeTarget = {
      shown: {
        id: shown.id ?? 'Budget',
        saved: shown.saved ?? editor,
        canSave: shown.canSave ?? true,
        autosave: { idle: shown.idle ?? true, change: (text) => seen.changes.push(text) },
      },
      editorText: () => editor,
      applyDiskEdit: (change) => seen.edits.push(change),
      markSaved: () => (seen.markedSaved += 1),
      showNotice: (text) => seen.notices.push(text),
    };
    return { target, seen };
  }

  test('a change of another sheet is ignored, and so is any while none is shown', () => {
    const { target, seen } = page('a', { saved: 'a' });
    mergeDiskChange(target, { id: 'Other', text: 'b' });
    expect(target.shown?.saved).toBe('a');
    mergeDiskChange({ ...target, shown: null }, { id: 'Budget', text: 'b' });
    expect(seen).toEqual({ edits: [], notices: [], changes: [], markedSaved: 0 });
  });

  test('the same text only becomes the known file text', () => {
    const { target, seen } = page('a\nb', { saved: 'old', idle: false });
    mergeDiskChange(target, { id: 'Budget', text: 'a\r\nb' });
    expect(target.shown?.saved).toBe('a\r\nb');
    expect(seen).toEqual({ edits: [], notices: [], changes: [], markedSaved: 0 });
  });

  test('replace brings in the lines that differ, in the editor’s line breaks, and saves nothing', () => {
    const { target, seen } = page('a\nb\nc');
    mergeDiskChange(target, { id: 'Budget', text: 'a\r\nB\r\nc' });
    expect(seen.edits).toEqual([{ from: 2, to: 3, insert: 'B' }]);
    expect([seen.notices, seen.changes, seen.markedSaved]).toEqual([[], [], 0]);
    expect(target.shown?.saved).toBe('a\r\nB\r\nc');
  });

  test('replace makes an unsavable sheet savable and shows it saved', () => {
    const { target, seen } = page('', { saved: '', canSave: false });
    mergeDiskChange(target, { id: 'Budget', text: 'rent 800' });
    expect([target.shown?.canSave, seen.markedSaved]).toEqual([true, 1]);
  });

  test('keep-local tells the user and queues the local text over the outside one', () => {
    const { target, seen } = page('mine', { saved: 'file', idle: false });
    mergeDiskChange(target, { id: 'Budget', text: 'theirs' });
    expect(seen.notices).toEqual([keptLocalNotice()]);
    expect(seen.changes).toEqual(['mine']);
    expect(seen.edits).toEqual([]);
    expect(target.shown?.saved).toBe('theirs');
  });

  test('a text from a file that was gone or not text ends the warning', () => {
    for (const idle of [true, false]) {
      const { target, seen } = page('a', { saved: 'a', idle });
      target.shown!.problem = 'gone';
      mergeDiskChange(target, { id: 'Budget', text: 'a' });
      expect(target.shown?.problem).toBeNull();
      // A save under way reports its own state when it ends.
      expect(seen.markedSaved).toBe(idle ? 1 : 0);
    }
  });

  test('keep-local on an unsavable sheet saves nothing', () => {
    const { target, seen } = page('mine', { saved: 'file', canSave: false });
    mergeDiskChange(target, { id: 'Budget', text: 'theirs' });
    expect([seen.notices.length, seen.changes]).toEqual([1, []]);
  });
});
