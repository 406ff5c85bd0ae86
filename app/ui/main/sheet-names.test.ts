// The shared name and count rules: one key for names in either Unicode form and any case,
// the search filter, the line count wording, and the sheet shown after a delete.
import { describe, expect, test } from 'vitest';
import { filterSheets, lineCountText, nameKey, nextAfterDelete } from './sheet-names';

const decomposedE = 'e\u0301';

describe('nameKey', () => {
  test.each([
    ['Budget', 'budget'],
    ['BUDGET', 'budget'],
    [`${decomposedE}t${decomposedE}`, 'été'],
    ['Été notes', 'été notes'],
    ['  spaced  ', '  spaced  '],
  ])('%j keys as %j', (name, key) => {
    expect(nameKey(name)).toBe(key);
  });

  test('a decomposed é and a precomposed one give the same key', () => {
    expect(nameKey(`Caf${decomposedE}`)).toBe(nameKey('CAFÉ'));
    expect(nameKey(`Caf${decomposedE}`)).not.toBe(nameKey('Cafe'));
  });
});

describe('filterSheets', () => {
  const sheets = [{ name: 'Été notes' }, { name: 'Budget' }, { name: 'budget 2026' }, { name: 'Trip' }];
  const names = (query: string) => filterSheets(sheets, query).map((sheet) => sheet.name);

  test.each([
    ['', ['Été notes', 'Budget', 'budget 2026', 'Trip']],
    ['   ', ['Été notes', 'Budget', 'budget 2026', 'Trip']],
    ['  été', ['Été notes']],
    [`  ${decomposedE}t${decomposedE}`, ['Été notes']],
    ['BUD', ['Budget', 'budget 2026']],
    ['get 20', ['budget 2026']],
    ['rip ', ['Trip']],
    ['nothing', []],
  ])('the query %j finds %j, in the given order', (query, found) => {
    expect(names(query)).toEqual(found);
  });

  test('an empty query gives a new list, not the one given', () => {
    const all = filterSheets(sheets, '');
    expect(all).toEqual(sheets);
    expect(all).not.toBe(sheets);
  });
});

test.each([
  [0, '0 lines'],
  [1, '1 line'],
  [2, '2 lines'],
  [1200, '1200 lines'],
])('lineCountText(%i) is %j', (count, text) => {
  expect(lineCountText(count)).toBe(text);
});

describe('nextAfterDelete', () => {
  const three = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  test.each([
    ['the middle of three gives the third', three, 'b', 'c'],
    ['the last of three gives the second', three, 'c', 'b'],
    ['the first of three gives the second', three, 'a', 'b'],
    ['the only sheet gives none', [{ id: 'a' }], 'a', null],
    ['an id not in the list gives the first', three, 'x', 'a'],
    ['an empty list gives none', [], 'x', null],
  ])('%s', (_name, sheets, id, next) => {
    expect(nextAfterDelete(sheets, id)?.id ?? null).toBe(next);
  });
});
