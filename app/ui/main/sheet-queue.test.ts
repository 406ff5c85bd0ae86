// The sheet operation queue with a fake main window: order and failures, the one pending
// create, and the list edits of the operations.
import { describe, expect, test } from 'vitest';
import type { SheetEntry } from '../shared/types';
import {
  SheetQueue,
  requestNewSheet,
  upsertSheetEntry,
  withInitialSheet,
  type SheetPage,
} from './sheet-queue';

const entry = (id: string): SheetEntry => ({ id, name: id, lines: 1, modified: 0 });
const ids = (list: readonly SheetEntry[]) => list.map((known) => known.id);

describe('SheetQueue', () => {
  test('operations run one at a time in the order asked for, also after a failure', async () => {
    const queue = new SheetQueue();
    const seen: string[] = [];
    let release = () => {};
    const first = queue.run(
      () =>
        new Promise<void>((resolve) => {
          seen.push('first starts');
          release = () => {
            seen.push('first ends');
            resolve();
          };
        }),
    );
    const failing = queue.run(async () => {
      seen.push('second');
      throw new Error('refused');
    });
    const third = queue.run(async () => {
      seen.push('third');
      return 3;
    });
    await Promise.resolve();
    expect(seen).toEqual(['first starts']);
    release();
    await first;
    await expect(failing).rejects.toThrow('refused');
    expect(await third).toBe(3);
    expect(seen).toEqual(['first starts', 'first ends', 'second', 'third']);
  });
});

test('requests for a new sheet while one is being made join it; the next makes another', async () => {
  const created: string[] = [];
  const shown: string[] = [];
  let finish = () => {};
  const page = {
    queue: new SheetQueue(),
    knownSheets: [entry('Budget')],
    api: {
      createSheet: () =>
        new Promise<SheetEntry>((resolve) => {
          const made = entry(`Untitled ${created.length + 2}`);
          created.push(made.id);
          finish = () => resolve(made);
        }),
    },
    showSheet: async (target: { id: string }) => void shown.push(target.id),
    showNotice: () => {},
  } as unknown as SheetPage;
  const one = requestNewSheet(page);
  const two = requestNewSheet(page);
  expect(two).toBe(one);
  await Promise.resolve();
  finish();
  await one;
  expect([created, shown, ids(page.knownSheets)]).toEqual([['Untitled 2'], ['Untitled 2'], ['Untitled 2', 'Budget']]);
  const three = requestNewSheet(page);
  expect(three).not.toBe(one);
  await Promise.resolve();
  finish();
  await three;
  expect(created).toEqual(['Untitled 2', 'Untitled 3']);
});

test.each([
  ['a renamed entry stays in its place', ['A', 'B', 'C'], entry('B2'), 'B', ['A', 'B2', 'C']],
  ['an unknown entry goes first', ['A', 'B'], entry('New'), 'New', ['New', 'A', 'B']],
  ['a list that came with the new id keeps it once', ['A', 'B2', 'C'], entry('B2'), 'B', ['A', 'B2', 'C']],
  ['both ids listed: one entry, where the old one stood', ['B2', 'A', 'B'], entry('B2'), 'B', ['A', 'B2']],
  ['a known entry made again stays in its place', ['A', 'New'], entry('New'), 'New', ['A', 'New']],
])('upsertSheetEntry: %s', (_name, list, given, oldId, after) => {
  expect(ids(upsertSheetEntry(list.map(entry), given, oldId))).toEqual(after);
});

test.each([
  ['listed already', ['A', 'B'], 'B', ['A', 'B']],
  ['missing from the list: put first', ['A', 'B'], 'Fresh', ['Fresh', 'A', 'B']],
])('withInitialSheet: %s', (_name, list, initial, after) => {
  expect(ids(withInitialSheet(list.map(entry), entry(initial)))).toEqual(after);
});
