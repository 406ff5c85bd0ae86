// Token marks cover the visible ranges only, each line once.
import { EditorState, Text } from '@codemirror/state';
import { expect, test } from 'vitest';
import { markLines, remarkLines, tokenMarks } from './highlighter';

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

// Marks found by a walk of the whole set, as comparable texts.
function listed(set: ReturnType<typeof tokenMarks>, text: Text): string[] {
  const found: string[] = [];
  for (const cursor = set.iter(); cursor.value; cursor.next()) {
    found.push(`${cursor.from}-${cursor.to}:${text.sliceString(cursor.from, cursor.to)}:${cursor.value.spec.class}`);
  }
  return found;
}

// Edits and scrolling of every kind, each checked against marking the new view from scratch.
test('marks carried through edits and scrolling equal the marks made from scratch', () => {
  let seed = 7;
  const below = (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const pieces = ['x = 5 km', '# Budget', '2 + 3', 'total', '', 'a: 4 * b', '// note', 'sum', '12%', '\n', '\n\n', ' 7'];
  let state = EditorState.create({ doc: Array.from({ length: 60 }, (_, i) => pieces[i % 9]).join('\n') });
  const view = (doc: Text) => {
    const from = below(doc.length + 1);
    const to = Math.min(doc.length, from + below(200));
    return below(4) === 0 ? [{ from, to }, { from: Math.min(doc.length, to + 30), to: Math.min(doc.length, to + 60) }] : [{ from, to }];
  };
  let ranges = view(state.doc);
  let marked = markLines(state.doc, ranges);
  for (let step = 0; step < 400; step++) {
    const doc = state.doc;
    const at = below(doc.length + 1);
    const end = Math.min(doc.length, at + below(12));
    const insert = below(3) === 0 ? '' : (pieces[below(pieces.length)] as string);
    const tr = state.update({ changes: { from: at, to: below(2) ? at : end, insert } });
    state = tr.state;
    if (below(3) === 0) ranges = view(state.doc);
    else ranges = ranges.map((r) => ({ from: tr.changes.mapPos(r.from, -1), to: tr.changes.mapPos(r.to, 1) }));
    marked = remarkLines(marked, tr.changes, state.doc, ranges);
    expect(listed(marked.marks, state.doc)).toEqual(listed(tokenMarks(state.doc, ranges), state.doc));
  }
});
