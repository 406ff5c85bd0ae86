// The page’s check of a new sheet name: empty, the two characters a file name can’t hold, control
// characters and the separators and bidirectional controls that let a name lie,
// and another sheet of the same name in any case or Unicode form (the sheet itself excepted).
import { expect, test } from 'vitest';
import type { SheetEntry } from '../shared';
import { validateSheetName } from './rename';

const sheet = (id: string): SheetEntry => ({ id, name: id, lines: 1, modified: 0 });
const sheets = [sheet('Budget'), sheet('Café'), sheet('Trip')];

test.each([
  ['a new name is accepted', 'Groceries', 'Trip', null],
  ['only letter case changed on the sheet itself', 'BUDGET', 'Budget', null],
  ['spaces around a new name', '  Groceries  ', 'Trip', null],
  ['empty', '', 'Trip', 'Enter a name.'],
  ['only spaces', '   ', 'Trip', 'Enter a name.'],
  ['a slash', 'a/b', 'Trip', 'A name can’t contain “/” or “:”.'],
  ['a colon', '12:30', 'Trip', 'A name can’t contain “/” or “:”.'],
  ['a tab', 'a\tb', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a line separator', 'a\u2028b', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a paragraph separator', 'a\u2029b', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a right-to-left override', 'evil\u202etxt.exe', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a left-to-right embedding', '\u202aab', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a first-strong isolate', 'a\u2068b', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a pop directional isolate', 'a\u2069b', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a C1 control', 'a\u0085b', 'Trip', "Sheet names can't contain line breaks or control characters"],
  ['a zero-width joiner is a letter of some scripts', 'a\u200db', 'Trip', null],
  ['a narrow no-break space just before the controls', 'a\u202fb', 'Trip', null],
  ['another sheet in other letters, named as stored', 'budget', 'Trip', 'There’s already a sheet called “Budget”.'],
  ['another sheet typed with a decomposed accent', 'cafe\u0301', 'Trip', 'There’s already a sheet called “Café”.'],
  ['another sheet with spaces around', '  trip ', 'Budget', 'There’s already a sheet called “Trip”.'],
])('%s', (_case, name, id, problem) => {
  expect(validateSheetName(name, id, sheets)).toBe(problem);
});
