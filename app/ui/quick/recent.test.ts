// The recent calculations: adding with dedupe and the limit, reading back whatever storage
// holds, and the highlight that never wraps.
import { describe, expect, test } from 'vitest';
import { addRecent, loadRecent, parseRecent, recentKey, saveRecent, stepSelection, type RecentList } from './recent';

const entry = (expr: string, result = expr) => ({ expr, result });
const exprs = (list: RecentList) => list.map((kept) => kept.expr);
const five = ['5', '4', '3', '2', '1'].map((expr) => entry(expr));

describe('addRecent', () => {
  test.each<[string, RecentList, { expr: string; result: string }, RecentList]>([
    ['puts a new entry first', [entry('1')], entry('2'), [entry('2'), entry('1')]],
    [
      'a repeated expression moves to the top with the later result',
      [entry('2 + 2', '4'), entry('1250 + 380', '1,630')],
      entry('1250 + 380', '1,631'),
      [entry('1250 + 380', '1,631'), entry('2 + 2', '4')],
    ],
    ['stores the expression trimmed', [], entry('  15% of 80 \t', '12'), [entry('15% of 80', '12')]],
    ['spaces around it are the same expression', [entry('1 + 1', '2')], entry(' 1 + 1 ', '2'), [entry('1 + 1', '2')]],
    ['comparison is case-sensitive', [entry('x')], entry('X'), [entry('X'), entry('x')]],
    ['a sixth distinct entry pushes out the oldest', five, entry('6'), ['6', '5', '4', '3', '2'].map((e) => entry(e))],
    ['a blank expression changes nothing', [entry('1')], entry('   ', '1'), [entry('1')]],
  ])('%s', (_name, list, added, expected) => {
    expect(addRecent(list, added)).toEqual(expected);
  });

  test('a blank expression still cuts an overlong list to the limit', () => {
    expect(addRecent([...five, entry('0')], entry(''))).toHaveLength(5);
  });
});

describe('parseRecent', () => {
  test.each<[string, string | null | undefined, string[]]>([
    ['no item', null, []],
    ['not JSON', '[{"expr":', []],
    ['an object instead of an array', '{"expr":"1","result":"1"}', []],
    ['a JSON text', '"1 + 1"', []],
    ['the stored order', '[{"expr":"b","result":"2"},{"expr":"a","result":"1"}]', ['b', 'a']],
    [
      'elements of the wrong form are skipped',
      '[null, 3, "x", [], {"expr":"ok","result":"1"}, {"expr":"n","result":2}, {"expr":7,"result":"7"}, {"result":"r"}]',
      ['ok'],
    ],
    ['expressions come back trimmed, blank ones dropped', '[{"expr":" a ","result":"1"},{"expr":"  ","result":"2"}]', ['a']],
    [
      'a repeated expression keeps its first stored occurrence',
      '[{"expr":"a","result":"new"},{"expr":"b","result":"2"},{"expr":" a","result":"old"}]',
      ['a', 'b'],
    ],
    [
      'a longer array gives its first five distinct expressions',
      JSON.stringify(['1', '2', '2', '3', '4', '5', '6', '7'].map((e) => entry(e))),
      ['1', '2', '3', '4', '5'],
    ],
  ])('%s', (_name, stored, expected) => {
    expect(exprs(parseRecent(stored))).toEqual(expected);
  });

  test('keeps the newest result of a repeated expression and drops other members', () => {
    const list = parseRecent('[{"expr":"a","result":"new","extra":true},{"expr":"a","result":"old"}]');
    expect(list).toEqual([{ expr: 'a', result: 'new' }]);
  });
});

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

const refusing = (): Storage => {
  throw new Error('SecurityError: localStorage is not available');
};

describe('storage', () => {
  test('saves compact JSON, expr before result, under the one key, and loads it back', () => {
    const memory = new MemoryStorage();
    const storage = () => memory as unknown as Storage;
    saveRecent([{ result: '12', expr: '15% of 80' } as { expr: string; result: string }], storage);
    expect([...memory.items]).toEqual([[recentKey, '[{"expr":"15% of 80","result":"12"}]']]);
    expect(loadRecent(storage)).toEqual([entry('15% of 80', '12')]);
  });

  test('storage that refuses access gives an empty list, and a save is dropped', () => {
    expect(loadRecent(refusing)).toEqual([]);
    expect(() => saveRecent([entry('1')], refusing)).not.toThrow();
  });
});

describe('stepSelection', () => {
  test.each<[string, number, 1 | -1, number, number]>([
    ['down from no highlight highlights the newest', -1, 1, 3, 0],
    ['up from the newest returns to the input', 0, -1, 3, -1],
    ['up with no highlight stays', -1, -1, 3, -1],
    ['down on the last entry stays', 2, 1, 3, 2],
    ['down moves one entry', 0, 1, 3, 1],
    ['no entries is no highlight', 2, 1, 0, -1],
  ])('%s', (_name, selection, direction, count, expected) => {
    expect(stepSelection(selection, direction, count)).toBe(expected);
  });
});
