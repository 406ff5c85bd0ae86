// Token marks cover the visible ranges only, each line once.
import { Text } from '@codemirror/state';
import { expect, test } from 'vitest';
import { tokenMarks } from './highlighter';

const doc = Text.of(['x = 5 km', '# Budget', '2 + 3', 'total']);

function marked(ranges: Array<{ from: number; to: number }>): string[] {
  const found: string[] = [];
  for (const cursor = tokenMarks(doc, ranges).iter(); cursor.value; cursor.next()) {
    found.push(`${doc.lineAt(cursor.from).number}:${doc.sliceString(cursor.from, cursor.to)}:${cursor.value.spec.class}`);
  }
  return found;
}

const line = (n: number) => doc.line(n);

test.each<[string, Array<{ from: number; to: number }>, string[]]>([
  ['one line in view', [{ from: line(2).from, to: line(2).to }], ['2:# Budget:tok-header']],
  [
    'a range from the middle of a line marks the whole line',
    [{ from: line(1).from + 6, to: line(1).to }],
    ['1:x:tok-variable', '1:=:tok-operator', '1:5:tok-number', '1:km:tok-unit'],
  ],
  [
    'lines between two ranges stay unmarked',
    [{ from: line(1).to, to: line(1).to }, { from: line(4).from, to: line(4).to }],
    ['1:x:tok-variable', '1:=:tok-operator', '1:5:tok-number', '1:km:tok-unit', '4:total:tok-builtin'],
  ],
  [
    'a line two ranges touch is marked once',
    [{ from: line(3).from, to: line(3).from + 1 }, { from: line(3).from + 3, to: line(3).to }],
    ['3:2:tok-number', '3:+:tok-operator', '3:3:tok-number'],
  ],
  ['no ranges, no marks', [], []],
])('%s', (_name, ranges, expected) => {
  expect(marked(ranges)).toEqual(expected);
});
