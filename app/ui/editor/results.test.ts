// Results placed on their lines through the edits made while a reply was in flight, and
// carried along by the edits made after it arrived.
import { EditorState, type StateField, type Text, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { expect, test } from 'vitest';
import type { LineResult } from '../shared/types';
import { followEdits, RequestTracker, sheetRequest, type SheetRequest } from './request-tracker';
import { layoutResults, ResultsField, setResults, type ResultsValue } from './results';
import type { ResultWidget } from './result-widget';

const value = (display: string): LineResult => ({
  kind: 'value',
  display,
  error: null,
  copy: { formatted: display, plain: display, unit: null },
});
const error: LineResult = { kind: 'error', display: null, error: 'Unknown word “x”', copy: null };
const empty: LineResult = { kind: 'empty', display: null, error: null, copy: null };
const header: LineResult = { kind: 'header', display: null, error: null, copy: null };
const comment: LineResult = { kind: 'comment', display: null, error: null, copy: null };

// An edit, given the state it applies to; positions by line (1-based) and column.
type Edit = (state: EditorState) => TransactionSpec;
const pos = (state: EditorState, line: number, column = 0) => state.doc.line(line).from + column;
const insert = (line: number, column: number, text: string): Edit => (state) => ({
  changes: { from: pos(state, line, column), insert: text },
});
const remove = (from: [number, number], to: [number, number]): Edit => (state) => ({
  changes: { from: pos(state, ...from), to: pos(state, ...to) },
});
// Backspace at the start of a line: joins it to the line above.
const join = (line: number): Edit => (state) => ({ changes: { from: pos(state, line) - 1, to: pos(state, line) } });

interface Sheet {
  state: EditorState;
  field: StateField<ResultsValue>;
}

function sheet(doc: string): Sheet {
  const field = ResultsField(async () => undefined);
  return { state: EditorState.create({ doc, extensions: field }), field };
}

function apply(current: Sheet, edits: readonly Edit[], requests?: RequestTracker<SheetRequest>): void {
  for (const edit of edits) {
    const transaction = current.state.update(edit(current.state));
    requests?.update(followEdits(transaction.changes));
    current.state = transaction.state;
  }
}

// The widgets of the whole sheet, as a view that draws every line is given them.
function allWidgets(current: Sheet, value = current.state.field(current.field)) {
  return value.widgetsBetween(0, current.state.doc.length);
}

// What each line of the sheet shows: its display, "!" for an error, "" for nothing.
function column(current: Sheet): string[] {
  const shown = Array.from({ length: current.state.doc.lines }, () => '');
  for (const cursor = allWidgets(current).iter(); cursor.value; cursor.next()) {
    const { result } = cursor.value.spec.widget as ResultWidget;
    shown[current.state.doc.lineAt(cursor.from).number - 1] = result.kind === 'error' ? '!' : (result.display ?? '');
  }
  return shown;
}

// The page's loop: a request for the text as it was, edits while it is in flight, the
// reply placed through them, then edits after the reply.
function evaluateWhileTyping(doc: string, results: LineResult[], during: readonly Edit[], after: readonly Edit[] = []) {
  const current = sheet(doc);
  const requests = new RequestTracker<SheetRequest>();
  const id = requests.start(sheetRequest(current.state.doc));
  apply(current, during, requests);
  const request = requests.settle(id) as SheetRequest;
  current.state = current.state.update({ effects: setResults.of({ results, ...request }) }).state;
  apply(current, after);
  return current;
}

const twoLines = 'a = 2\na * 3';
const twoResults = [value('2'), value('6')];

test.each<[string, string, LineResult[], Edit[], Edit[], string[]]>([
  ['no edits: each result on its line', twoLines, twoResults, [], [], ['2', '6']],
  ['a line typed above while in flight stays empty', twoLines, twoResults, [insert(1, 0, 'x = 1\n')], [], ['', '2', '6']],
  ['typing at the start of a line keeps its result', twoLines, twoResults, [], [insert(2, 0, '10 + ')], ['2', '6']],
  ['Enter at the start of a line moves its result down', twoLines, twoResults, [], [insert(2, 0, '\n')], ['2', '', '6']],
  ['Enter in the middle leaves the result on the first half', twoLines, twoResults, [], [insert(2, 2, '\n')], ['2', '6', '']],
  ['Enter at the start while in flight', twoLines, twoResults, [insert(1, 0, '\n')], [], ['', '2', '6']],
  ['deleting across lines drops the lower line’s result', twoLines, twoResults, [], [remove([1, 2], [2, 2])], ['2']],
  ['deleting across lines while in flight', twoLines, twoResults, [remove([1, 2], [2, 2])], [], ['2']],
  ['joining to the empty line above keeps the result', 'a = 2\n\na * 3', [value('2'), empty, value('6')], [], [join(3)], ['2', '6']],
  ['joining to a line with a result shows the upper one', twoLines, twoResults, [], [join(2)], ['2']],
  ['more results than lines: the rest is ignored', 'a = 2', [value('2'), value('6'), value('9')], [], [], ['2']],
  ['fewer results than lines: the rest stays empty', 'a = 2\na * 3\n5', twoResults, [], [], ['2', '6', '']],
  ['lines without a cell show nothing', '\n# Budget\n// note\nx\n1', [empty, header, comment, value(''), value('1')], [], [], ['', '', '', '', '1']],
  ['an error shows its button', 'x', [error], [], [], ['!']],
])('%s', (_name, doc, results, during, after, expected) => {
  expect(column(evaluateWhileTyping(doc, results, during, after))).toEqual(expected);
});

test('a new reply replaces every result of the previous one', () => {
  const current = evaluateWhileTyping(twoLines, twoResults, []);
  const request = sheetRequest(current.state.doc);
  current.state = current.state.update({ effects: setResults.of({ results: [value('3')], ...request }) }).state;
  expect(column(current)).toEqual(['3', '']);
});

test('the column is as wide as the results still shown', () => {
  const current = evaluateWhileTyping('1\n2', [value('1'), value('1,234,567.891')], []);
  const width = () => current.state.field(current.field).widthCh;
  const style = () =>
    current.state
      .facet(EditorView.editorAttributes)
      .map((attributes) => (typeof attributes === 'function' ? undefined : attributes.style))
      .join('');
  expect(width()).toBe(16);
  expect(style()).toBe('--pellan-results-width: min(max(200px, calc(16ch + 52px)), 40vw)');
  apply(current, [remove([1, 1], [2, 1])]);
  expect(width()).toBe(8);
});

test('a transaction that neither edits nor brings results keeps the value', () => {
  const current = evaluateWhileTyping(twoLines, twoResults, []);
  const before = current.state.field(current.field);
  current.state = current.state.update({ selection: { anchor: 3 } }).state;
  expect(current.state.field(current.field)).toBe(before);
});

// One transaction with several changes on one line (several cursors, a replace-all): the
// line is taken out of the width counts once and put back once.
test.each<[string, (state: EditorState) => TransactionSpec]>([
  ['two insertions', (state) => ({ changes: [{ from: pos(state, 2, 0), insert: '1' }, { from: pos(state, 2, 3), insert: '2' }] })],
  ['an insertion and a deletion', (state) => ({ changes: [{ from: pos(state, 2, 0), insert: 'x' }, { from: pos(state, 2, 2), to: pos(state, 2, 4) }] })],
  ['three changes, the last joining the next line', (state) => ({
    changes: [
      { from: pos(state, 2, 0), insert: 'a' },
      { from: pos(state, 2, 1), insert: 'b' },
      { from: pos(state, 2) + state.doc.line(2).length, to: pos(state, 3) },
    ],
  })],
  ['line breaks at two places, the second replacing the line’s end', (state) => ({
    changes: [
      { from: pos(state, 1, 2), insert: '\n\n' },
      { from: pos(state, 1, 4), to: pos(state, 2, 1), insert: '\n\n' },
    ],
  })],
  ['the line’s start and its end replaced by line breaks', (state) => ({
    changes: [
      { from: pos(state, 1, 0), to: pos(state, 1, 2), insert: '\n\n' },
      { from: pos(state, 1, 4), to: pos(state, 2, 0), insert: 'a\n' },
    ],
  })],
  ['a change on the line above and two on the next', (state) => ({
    changes: [
      { from: pos(state, 1, 1), insert: '\n' },
      { from: pos(state, 2, 0), insert: 'y' },
      { from: pos(state, 2, 5), insert: 'z' },
    ],
  })],
])('several changes on one line in one edit: %s', (_name, edit) => {
  const doc = 'a = 2\nwide = 1234567\nb = 3\nc = 4';
  const current = evaluateWhileTyping(doc, [value('2'), value('1,234,567'), value('3'), value('12,345')], []);
  current.state = current.state.update(edit(current.state)).state;
  const counts = () => {
    const edited = current.state.field(current.field);
    const fresh = layoutResults(edited.anchors, current.state.doc, async () => undefined);
    return [Object.fromEntries(edited.widths), edited.widthCh, Object.fromEntries(fresh.widths), fresh.widthCh];
  };
  const [widths, widthCh, freshWidths, freshWidthCh] = counts();
  expect(widths).toEqual(freshWidths);
  expect(widthCh).toBe(freshWidthCh);
  // The counts stay right for the edits after it: all but the first line go.
  current.state = current.state.update({ changes: { from: current.state.doc.line(1).to, to: current.state.doc.length } }).state;
  const [after, afterCh, freshAfter, freshAfterCh] = counts();
  expect([after, afterCh]).toEqual([freshAfter, freshAfterCh]);
});

// A typing session of random edits, some on one line, some across lines, some in several
// places at once: after each, the column is what laying it all out afresh would give.
test('after any edit the column equals a fresh layout of the moved results', () => {
  let seed = 17;
  const random = (below: number) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed % below;
  };
  const texts = ['', '1', '\n', '\n\n', 'ab', '12 + 3\n4', '🙂'];
  const lines = Array.from({ length: 40 }, (_, i) => (i % 7 === 3 ? '' : `line ${i} = ${i * 11}`));
  const results = lines.map((text, i): LineResult => (text === '' ? empty : i % 5 === 0 ? error : value('x'.repeat(i % 17 + 1))));
  const current = evaluateWhileTyping(lines.join('\n'), results, []);
  const copy = allWidgets(current).iter().value?.spec.widget.copy;
  const snapshot = (value: ResultsValue) => {
    const widgets: string[] = [];
    for (const cursor = allWidgets(current, value).iter(); cursor.value; cursor.next()) {
      widgets.push(`${cursor.from}:${(cursor.value.spec.widget as ResultWidget).result.display ?? '!'}`);
    }
    return { widgets, widthCh: value.widthCh, widths: Object.fromEntries(value.widths) };
  };
  for (let step = 0; step < 300; step++) {
    const length = current.state.doc.length;
    const edits = Array.from({ length: 1 + random(3) }, () => {
      const from = random(length + 1);
      return { from, to: Math.min(length, from + (random(3) === 0 ? random(30) : 0)), insert: texts[random(texts.length)] as string };
    }).sort((a, b) => a.from - b.from);
    const disjoint = edits.filter((edit, i) => i === 0 || edit.from >= (edits[i - 1] as typeof edit).to);
    current.state = current.state.update({ changes: disjoint }).state;
    const value = current.state.field(current.field);
    expect(snapshot(value), `step ${step}`).toEqual(snapshot(layoutResults(value.anchors, current.state.doc, copy)));
  }
});

// Typing into a long sheet with a reply after each edit, its unchanged results the objects of
// the reply before, as an unpacked reply gives them: the results placed on the changed lines
// only are the results of the whole reply placed afresh, also after edits that break or join
// lines and replies that arrive after more typing.
test('a reply placed on its changed lines equals the whole reply placed', () => {
  let seed = 5;
  const random = (below: number) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed % below;
  };
  const kinds = [empty, error, header];
  const resultOf = (text: string) => (text.includes('#') ? header : text === '' ? empty : text.includes('!') ? error : value(text.slice(-4)));
  const lines = Array.from({ length: 120 }, (_, i) => (i % 9 === 4 ? '' : i % 13 === 0 ? `# part ${i}` : `v${i} = ${i * 7}`));
  const current = evaluateWhileTyping(lines.join('\n'), lines.map(resultOf), []);
  let shown: LineResult[] = lines.map(resultOf);
  // The reply for the text as it is: a line keeps the object of the reply before while its
  // text gives the same result, and some results change far from the edit.
  const replyFor = (doc: Text) => {
    const next = Array.from({ length: doc.lines }, (_, i) => {
      const result = resultOf(doc.line(i + 1).text);
      const before = shown[i];
      return before && JSON.stringify(before) === JSON.stringify(result) ? before : result;
    });
    if (random(4) === 0) next[random(next.length)] = kinds[random(kinds.length)] as LineResult;
    shown = next;
    return next;
  };
  const snapshot = (state: EditorState) => {
    const placed: string[] = [];
    for (const cursor = state.field(current.field).anchors.iter(); cursor.value; cursor.next()) {
      placed.push(`${cursor.from}:${JSON.stringify(cursor.value.result)}`);
    }
    const value = state.field(current.field);
    return { placed, widthCh: value.widthCh, widths: Object.fromEntries(value.widths) };
  };
  const texts = ['1', '!', '#', 'ab', '', '\n', 'x\ny'];
  for (let step = 0; step < 400; step++) {
    const doc = current.state.doc;
    const line = doc.line(1 + random(doc.lines));
    const from = line.from + random(line.length + 1);
    const to = random(6) === 0 ? Math.min(doc.length, from + random(12)) : Math.min(line.to, from + random(2));
    current.state = current.state.update({ changes: { from, to, insert: texts[random(texts.length)] as string } }).state;
    if (random(3) === 0) continue;
    const requests = new RequestTracker<SheetRequest>();
    const id = requests.start(sheetRequest(current.state.doc));
    const results = replyFor(current.state.doc);
    if (random(5) === 0) {
      // A key typed while the reply was on its way: the reply is placed through it.
      apply(current, [insert(1 + random(current.state.doc.lines), 0, '7')], requests);
      const late = requests.settle(id) as SheetRequest;
      current.state = current.state.update({ effects: setResults.of({ results, ...late }) }).state;
      continue;
    }
    const request = requests.settle(id) as SheetRequest;
    const next = current.state.update({ effects: setResults.of({ results, ...request }) }).state;
    const fresh = EditorState.create({ doc: next.doc, extensions: current.field }).update({
      effects: setResults.of({ results, ...sheetRequest(next.doc) }),
    }).state;
    expect(snapshot(next), `step ${step}`).toEqual(snapshot(fresh));
    current.state = next;
  }
});
