// The results column's state: each reply's results pinned to the start of their lines and
// carried through every edit since the request, and one result widget per line shown.
import {
  MapMode,
  RangeSet,
  RangeSetBuilder,
  RangeValue,
  StateEffect,
  StateField,
  type ChangeSet,
  type Range,
  type Text,
  type Transaction,
} from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import type { LineResult } from '../shared/types';
import { columnWidthCh, hasResultCell, resultWidth, resultsWidthValue, sameResult } from './result-values';
import { ResultWidget, type CopyResult } from './result-widget';

// A point after its position that a deletion across it removes: text typed at a line's
// start, a line break included, goes before it, so the result travels with the line's text.
export class ResultMarker extends RangeValue {
  constructor(readonly result: LineResult) {
    super();
  }

  override eq(other: RangeValue): boolean {
    return other instanceof ResultMarker && sameResult(this.result, other.result);
  }
}
// Shared on the prototype, as the component's own range values keep them.
ResultMarker.prototype.startSide = ResultMarker.prototype.endSide = 1;
ResultMarker.prototype.point = true;
ResultMarker.prototype.mapMode = MapMode.TrackDel;

export type ResultMarkers = RangeSet<ResultMarker>;

// One reply: its results in line order, the document it was computed for, and the changes
// from that document to the one of the state it is dispatched to.
export interface ResultsReply {
  results: readonly LineResult[];
  doc: Text;
  changes: ChangeSet;
}

export const setResults = StateEffect.define<ResultsReply>();

// Lines that share a result object share its marker: an unpacked reply gives like lines one
// object, and a line whose result did not change the object of the reply before, so a long
// sheet's reply makes a marker only for what changed.
const markerOf = new WeakMap<LineResult, ResultMarker>();

function markerFor(result: LineResult): ResultMarker {
  let marker = markerOf.get(result);
  if (!marker) {
    marker = new ResultMarker(result);
    markerOf.set(result, marker);
  }
  return marker;
}

// `widths`, when given, counts the results placed: the column's widths when nothing was
// edited since the request, as each line then holds its own marker.
export function placeResults({ results, doc, changes }: ResultsReply, widths?: Map<number, number>): ResultMarkers {
  const markers = new RangeSetBuilder<ResultMarker>();
  let lineStart = 0;
  let index = 0;
  // Results beyond the last line are ignored; lines beyond the last result get none.
  for (const text of doc.iterLines()) {
    const result = results[index++];
    if (!result) break;
    if (hasResultCell(result)) {
      markers.add(lineStart, lineStart, markerFor(result));
      if (widths) count(widths, result, 1);
    }
    lineStart += text.length + 1;
  }
  return markers.finish().map(changes);
}

export interface ResultsValue {
  anchors: ResultMarkers;
  widthCh: number;
  // How many of the results shown need each width, so that an edit can update `widthCh`
  // from the lines it touched.
  widths: ReadonlyMap<number, number>;
  // The widgets of the lines between two positions (line boundaries), one per line that
  // shows a result: the view asks only for the lines it draws, so a reply costs no widget
  // for the lines out of view.
  widgetsBetween(from: number, to: number): DecorationSet;
  // The reply last placed, while every edit since stayed within its lines.
  readonly placed: Placed | undefined;
}

// Each line then still holds the marker of its result in `results` at its start, unless it
// is one of the lines edited since (by line number), so a reply for the text as it is needs
// new markers only on the lines whose result or text changed.
interface Placed {
  results: readonly LineResult[];
  edited: ReadonlySet<number>;
}

// Past this many lines to place again, placing the whole reply is as quick.
const mostReplaced = 64;

const justPlaced = (results: readonly LineResult[]): Placed => ({ results, edited: new Set() });

function resultDecoration(result: LineResult, copy: CopyResult): Decoration {
  // After the text, so a cursor at the line's end stays left of the widget.
  return Decoration.widget({ widget: new ResultWidget(result, copy), side: 1 });
}

function count(widths: Map<number, number>, result: LineResult, by: 1 | -1): void {
  const width = resultWidth(result);
  const left = (widths.get(width) ?? 0) + by;
  if (left === 0) widths.delete(width);
  else widths.set(width, left);
}

function widthChOf(widths: ReadonlyMap<number, number>): number {
  let widest = 0;
  for (const width of widths.keys()) widest = Math.max(widest, width);
  return columnWidthCh(widest);
}

// The results shown on the lines from `from` to `to` (line boundaries), each with the end of
// its line: each line shows the result of its first marker, a line without one shows nothing.
function eachShown(
  anchors: ResultMarkers,
  doc: Text,
  from: number,
  to: number,
  take: (result: LineResult, lineEnd: number) => void,
): void {
  let lineEnd = -1;
  for (const marker = anchors.iter(from); marker.value && marker.from <= to; marker.next()) {
    if (marker.from <= lineEnd) continue;
    lineEnd = doc.lineAt(marker.from).to;
    take(marker.value.result, lineEnd);
  }
}

class LaidResults implements ResultsValue {
  readonly widthCh: number;

  constructor(
    readonly anchors: ResultMarkers,
    private readonly doc: Text,
    private readonly copy: CopyResult,
    readonly widths: ReadonlyMap<number, number>,
    readonly placed: Placed | undefined = undefined,
  ) {
    this.widthCh = widthChOf(widths);
  }

  widgetsBetween(from: number, to: number): DecorationSet {
    const widgets = new RangeSetBuilder<Decoration>();
    eachShown(this.anchors, this.doc, from, to, (result, lineEnd) =>
      widgets.add(lineEnd, lineEnd, resultDecoration(result, this.copy)),
    );
    return widgets.finish();
  }
}

export function layoutResults(anchors: ResultMarkers, doc: Text, copy: CopyResult): ResultsValue {
  const widths = new Map<number, number>();
  eachShown(anchors, doc, 0, doc.length, (result) => count(widths, result, 1));
  return new LaidResults(anchors, doc, copy, widths);
}

interface EditedLines {
  fromA: number; // the lines in the document before the edit
  toA: number;
  fromB: number; // the same lines after it
  toB: number;
}

// The whole lines each change touched, before and after it; changes on one line merge.
function editedLines(changes: ChangeSet, before: Text, after: Text): EditedLines[] {
  const spans: EditedLines[] = [];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const span = {
      fromA: before.lineAt(fromA).from,
      toA: before.lineAt(toA).to,
      fromB: after.lineAt(fromB).from,
      toB: after.lineAt(toB).to,
    };
    const last = spans.at(-1);
    if (last && span.fromA <= last.toA) {
      last.toA = span.toA;
      last.toB = span.toB;
    } else {
      spans.push(span);
    }
  });
  return spans;
}

// The same as laying the whole column out again, but only for the lines the edit touched:
// elsewhere the lines show what they showed, so a keystroke costs as much on a long sheet as
// on a short one.
function layoutEdited(
  previous: ResultsValue,
  anchors: ResultMarkers,
  transaction: Transaction,
  copy: CopyResult,
): ResultsValue {
  const before = transaction.startState.doc;
  const doc = transaction.state.doc;
  const widths = new Map(previous.widths);
  for (const span of editedLines(transaction.changes, before, doc)) {
    eachShown(previous.anchors, before, span.fromA, span.toA, (result) => count(widths, result, -1));
    eachShown(anchors, doc, span.fromB, span.toB, (result) => count(widths, result, 1));
  }
  return new LaidResults(anchors, doc, copy, widths, stillPlaced(previous.placed, transaction));
}

// The lines an edit changed, unless it broke or joined lines, which moves them all.
function stillPlaced(placed: Placed | undefined, transaction: Transaction): Placed | undefined {
  if (!placed) return undefined;
  const before = transaction.startState.doc;
  const edited = new Set(placed.edited);
  let withinLines = true;
  transaction.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const line = before.lineAt(fromA);
    if (inserted.lines > 1 || toA > line.to) withinLines = false;
    else edited.add(line.number);
  });
  return withinLines && edited.size <= mostReplaced ? { results: placed.results, edited } : undefined;
}

// A reply for the text as it is, placed on the lines whose result changed since the last
// reply or whose text was edited since; the rest keep their markers. The same markers as
// placing the whole reply, for a long sheet's keystroke at the cost of a short one's.
function replaceChanged(
  previous: ResultsValue,
  results: readonly LineResult[],
  doc: Text,
  copy: CopyResult,
): ResultsValue | null {
  const { placed } = previous;
  if (!placed) return null;
  const lines = new Set(placed.edited);
  for (let index = 0; index < doc.lines; index++) {
    if (results[index] === placed.results[index]) continue;
    lines.add(index + 1);
    if (lines.size > mostReplaced) return null;
  }
  if (lines.size === 0) return previous;
  const widths = new Map(previous.widths);
  const starts = new Set<number>();
  const add: Array<Range<ResultMarker>> = [];
  for (const number of [...lines].sort((a, b) => a - b)) {
    const line = doc.line(number);
    starts.add(line.from);
    eachShown(previous.anchors, doc, line.from, line.to, (result) => count(widths, result, -1));
    const result = results[number - 1];
    if (result && hasResultCell(result)) {
      add.push(markerFor(result).range(line.from));
      count(widths, result, 1);
    }
  }
  const anchors = previous.anchors.update({
    add,
    filter: (from) => !starts.has(doc.lineAt(from).from),
    filterFrom: Math.min(...starts),
    filterTo: doc.lineAt(Math.max(...starts)).to,
  });
  return new LaidResults(anchors, doc, copy, widths, justPlaced(results));
}

// The view is given only the widgets of the lines it draws: a reply that changes results
// out of view then costs the view nothing, and its comparison of decorations stays short.
function resultsInView(field: StateField<ResultsValue>): (view: EditorView) => DecorationSet {
  let last: { value: ResultsValue; from: number; to: number; shown: DecorationSet } | undefined;
  return (view) => {
    const value = view.state.field(field);
    const { from, to } = view.viewport;
    if (last && last.value === value && last.from === from && last.to === to) return last.shown;
    const doc = view.state.doc;
    last = { value, from, to, shown: value.widgetsBetween(doc.lineAt(from).from, doc.lineAt(to).to) };
    return last.shown;
  };
}

export function ResultsField(copy: CopyResult): StateField<ResultsValue> {
  return StateField.define<ResultsValue>({
    create: (state) => layoutResults(RangeSet.empty, state.doc, copy),
    update(value, transaction) {
      let reply: ResultsReply | undefined;
      for (const effect of transaction.effects) if (effect.is(setResults)) reply = effect.value;
      if (!reply) {
        if (!transaction.docChanged) return value;
        return layoutEdited(value, value.anchors.map(transaction.changes), transaction, copy);
      }
      // A reply for the text as it is: only its changed lines need placing, or else each line
      // holds its own marker and the column's widths are those placed.
      if (reply.changes.empty && !transaction.docChanged) {
        const doc = transaction.state.doc;
        const replaced = replaceChanged(value, reply.results, doc, copy);
        if (replaced) return replaced;
        const widths = new Map<number, number>();
        return new LaidResults(placeResults(reply, widths), doc, copy, widths, justPlaced(reply.results));
      }
      return layoutResults(placeResults(reply), transaction.state.doc, copy);
    },
    provide: (field) => [
      EditorView.decorations.of(resultsInView(field)),
      EditorView.editorAttributes.from(field, (value) => ({
        style: `--pellan-results-width: ${resultsWidthValue(value.widthCh)}`,
      })),
    ],
  });
}
