// Token marks on the lines the editor draws; lines out of view carry none. An edit tokenizes
// only the lines it touched and the lines that came into view: every other line keeps its
// marks, moved with the text, so a keystroke costs one line however much is in view.
import { RangeSetBuilder, type ChangeSet, type Text } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { tokenizeLine, type TokenType } from './tokenizer';

const tokenTypes: readonly TokenType[] = [
  'number',
  'unit',
  'keyword',
  'builtin',
  'function',
  'operator',
  'comment',
  'header',
  'label',
  'variable',
];

const marks = Object.fromEntries(tokenTypes.map((type) => [type, Decoration.mark({ class: `tok-${type}` })])) as Record<
  TokenType,
  Decoration
>;

type Ranges = ReadonlyArray<{ from: number; to: number }>;

// The whole lines the ranges touch, in order, touching spans merged.
export function lineSpans(doc: Text, ranges: Ranges): Array<{ from: number; to: number }> {
  const spans: Array<{ from: number; to: number }> = [];
  for (const range of ranges) {
    const from = doc.lineAt(range.from).from;
    const to = doc.lineAt(range.to).to;
    const last = spans.at(-1);
    if (last && from <= last.to + 1) last.to = Math.max(last.to, to);
    else spans.push({ from, to });
  }
  return spans;
}

function addLineMarks(builder: RangeSetBuilder<Decoration>, doc: Text, from: number, to: number): void {
  for (let pos = from; pos <= to; ) {
    const line = doc.lineAt(pos);
    for (const token of tokenizeLine(line.text, true)) {
      builder.add(line.from + token.from, line.from + token.to, marks[token.type]);
    }
    pos = line.to + 1;
  }
}

// Each line once, also when two ranges touch it.
export function tokenMarks(doc: Text, ranges: Ranges): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const span of lineSpans(doc, ranges)) addLineMarks(builder, doc, span.from, span.to);
  return builder.finish();
}

// The spans of `spans` less those of `minus`; both sorted and apart.
function without(spans: Ranges, minus: Ranges): Array<{ from: number; to: number }> {
  const left: Array<{ from: number; to: number }> = [];
  let j = 0;
  for (const span of spans) {
    let from = span.from;
    while (j < minus.length && (minus[j] as { to: number }).to < from) j++;
    for (let k = j; k < minus.length && (minus[k] as { from: number }).from <= span.to; k++) {
      const cut = minus[k] as { from: number; to: number };
      if (cut.from > from) left.push({ from, to: cut.from - 1 });
      from = Math.max(from, cut.to + 1);
    }
    if (from <= span.to) left.push({ from, to: span.to });
  }
  return left;
}

function inside(spans: Ranges, pos: number): boolean {
  let low = 0;
  let high = spans.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    const span = spans[mid] as { from: number; to: number };
    if (pos < span.from) high = mid - 1;
    else if (pos > span.to) low = mid + 1;
    else return true;
  }
  return false;
}

export interface MarkedLines {
  marks: DecorationSet;
  // The lines that carry marks, as whole-line spans of the document.
  lines: Array<{ from: number; to: number }>;
}

export function markLines(doc: Text, ranges: Ranges): MarkedLines {
  const lines = lineSpans(doc, ranges);
  return { marks: tokenMarks(doc, lines), lines };
}

// The same marks as `markLines` of the new document and ranges, from the previous ones: the
// lines still in view that no change touched keep theirs.
export function remarkLines(previous: MarkedLines, changes: ChangeSet, doc: Text, ranges: Ranges): MarkedLines {
  const lines = lineSpans(doc, ranges);
  const touched: Array<{ from: number; to: number }> = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => touched.push({ from: fromB, to: toB }), true);
  const kept = previous.lines
    .map((span) => ({ from: changes.mapPos(span.from, 1), to: changes.mapPos(span.to, -1) }))
    .filter((span) => span.from <= span.to);
  // Lines kept whole: in view now, marked before and untouched.
  const unmarked = without(lines, lineSpans(doc, kept));
  const keep = without(without(lines, unmarked), lineSpans(doc, touched));
  const fresh = without(lines, keep);
  const builder = new RangeSetBuilder<Decoration>();
  for (const span of fresh) addLineMarks(builder, doc, span.from, span.to);
  // Only the marks between the first and the last line that changes are looked at, so the
  // rest of the set stays as it was and the view compares nothing there.
  const redone = [...fresh, ...without(kept, lines)];
  const mapped = previous.marks.map(changes);
  if (redone.length === 0) return { marks: mapped, lines };
  const marks = mapped.update({
    filter: (from) => inside(keep, from),
    filterFrom: Math.min(...redone.map((span) => span.from)),
    filterTo: Math.max(...redone.map((span) => span.to)),
    add: collect(builder.finish()),
  });
  return { marks, lines };
}

function collect(set: DecorationSet): Array<ReturnType<Decoration['range']>> {
  const found: Array<ReturnType<Decoration['range']>> = [];
  for (const cursor = set.iter(); cursor.value; cursor.next()) found.push(cursor.value.range(cursor.from, cursor.to));
  return found;
}

export const TokenHighlighter = ViewPlugin.fromClass(
  class {
    marked: MarkedLines;

    constructor(view: EditorView) {
      this.marked = markLines(view.state.doc, view.visibleRanges);
    }

    get decorations(): DecorationSet {
      return this.marked.marks;
    }

    // Selection and focus changes keep the marks.
    update(update: ViewUpdate): void {
      if (update.docChanged || update.viewportChanged) {
        this.marked = remarkLines(this.marked, update.changes, update.state.doc, update.view.visibleRanges);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
