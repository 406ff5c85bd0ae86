// The editor's own work on a 5,000-line sheet, timed in the page's performance timeline:
// a keystroke (the edit, the mapping of the results and of a request in flight, the
// decorations of the visible lines, the layout) and the placing of a reply.
import type { EditorState, Extension, Text } from '@codemirror/state';
import type { LineResult } from '../../shared';
import { EditorView, followEdits, RequestTracker, setResults, sheetRequest, type SheetRequest } from '../../editor';

export interface Figure {
  name: string;
  runs: number;
  min: number; // milliseconds; the least disturbed by a busy machine
  median: number;
  p95: number;
  max: number;
}

export interface BenchmarkFigures {
  lines: number;
  figures: Figure[];
  // What the editor draws at the end: only the lines in view carry cells and marks.
  linesDrawn: number;
  cellsDrawn: number;
}

const lineCount = 5000;

const sampleLines = [
  '# Budget',
  'rent = 1.2k',
  'food = 450 // groceries',
  'rent + food',
  '5 km in m',
  '',
  'Coffee: 4.5 * 20',
  '20% of 1.5k',
  '5 GB + 3 km',
  'sum',
];

function sheetText(): string {
  return Array.from({ length: lineCount }, (_, i) => sampleLines[i % sampleLines.length]).join('\n');
}

// What the backend would answer, one result per line. A value follows its line's text, so
// only edited lines change, unless `variant` makes every result new.
function replyFor(doc: Text, variant = 0): LineResult[] {
  const results: LineResult[] = [];
  for (let n = 1; n <= doc.lines; n++) {
    const text = doc.line(n).text.trim();
    if (text === '') results.push({ kind: 'empty', display: null, error: null, copy: null });
    else if (text.startsWith('#')) results.push({ kind: 'header', display: null, error: null, copy: null });
    else if (text.includes('GB + 3 km'))
      results.push({ kind: 'error', display: null, error: 'Can’t add a length to a data size', copy: null });
    else {
      let hash = variant;
      for (let i = 0; i < text.length; i++) hash = (hash * 31 + text.charCodeAt(i)) % 100_000;
      const number = (hash / 10).toFixed(1);
      results.push({ kind: 'value', display: number, error: null, copy: { formatted: number, plain: number, unit: null } });
    }
  }
  return results;
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// Runs the work, then the editor's pending measuring and the browser's layout, which
// reading a caret position forces, all inside one measure of the timeline.
function timed(view: EditorView, name: string, work: () => void): void {
  const start = performance.mark(`${name} start`);
  work();
  view.coordsAtPos(view.state.selection.main.head);
  performance.measure(name, start.name);
}

function figure(name: string): Figure {
  const durations = performance
    .getEntriesByName(name, 'measure')
    .map((entry) => entry.duration)
    .sort((a, b) => a - b);
  const at = (share: number) => durations[Math.min(durations.length - 1, Math.floor(share * durations.length))] ?? 0;
  const round = (ms: number) => Math.round(ms * 100) / 100;
  return { name, runs: durations.length, min: round(durations[0] ?? 0), median: round(at(0.5)), p95: round(at(0.95)), max: round(durations.at(-1) ?? 0) };
}

// Keys typed for real after the benchmark: from the key going down to the editor's update
// having run, and then the editor's measuring in the frame that follows.
const typedKeys = ['typed key', 'typed key: next frame'];

let keyDown: PerformanceMark | null = null;
let watchingKeys = false;

function watchTypedKeys(): Extension {
  if (!watchingKeys) {
    watchingKeys = true;
    window.addEventListener('keydown', () => (keyDown = performance.mark('typed key start')), true);
  }
  return EditorView.updateListener.of((update) => {
    if (!update.docChanged || !keyDown) return;
    performance.measure('typed key', keyDown.name);
    keyDown = null;
    // The editor's own frame callback runs first; this one's time since the frame began is its work.
    requestAnimationFrame((frameStart) => {
      performance.measure('typed key: next frame', { start: frameStart, end: performance.now() });
    });
  });
}

export function typedKeyFigures(): Figure[] {
  return typedKeys.map(figure);
}

export async function runBenchmark(
  view: EditorView,
  sheetState: (text: string, extensions: readonly Extension[]) => EditorState,
): Promise<BenchmarkFigures> {
  const names = ['first reply', 'first reply, page warm', 'reply while typing', 'reply, every result new', 'keystroke', 'keystroke: Enter'];
  for (const name of [...names, ...typedKeys]) performance.clearMeasures(name);

  // One request always in flight, as while typing, so each edit also composes its changes.
  const requests = new RequestTracker<SheetRequest>();
  const follow = EditorView.updateListener.of((update) => {
    if (update.docChanged) requests.update(followEdits(update.changes));
  });
  view.setState(sheetState(sheetText(), [follow]));
  await frame();
  const first = requests.start(sheetRequest(view.state.doc));
  const firstResults = replyFor(view.state.doc);
  const firstRequest = requests.settle(first) as SheetRequest;
  // The page's first reply also pays for compiling the code of the column.
  timed(view, 'first reply', () => view.dispatch({ effects: setResults.of({ results: firstResults, ...firstRequest }) }));
  await frame();

  for (const line of [20, lineCount / 2, lineCount - 20]) {
    const at = view.state.doc.line(line).to;
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
    await frame();
    await frame();
    let pending = requests.start(sheetRequest(view.state.doc));
    for (let key = 0; key < 60; key++) {
      const enter = key % 10 === 9;
      const head = view.state.selection.main.head;
      timed(view, enter ? 'keystroke: Enter' : 'keystroke', () =>
        view.dispatch({
          changes: { from: head, insert: enter ? '\n' : '1' },
          selection: { anchor: head + 1 },
          userEvent: 'input.type',
          scrollIntoView: true,
        }),
      );
      await frame();
      if (enter) {
        // The reply of the request sent before these keys lands through them.
        const request = requests.settle(pending);
        const results = replyFor(request?.doc ?? view.state.doc);
        if (request) timed(view, 'reply while typing', () => view.dispatch({ effects: setResults.of({ results, ...request }) }));
        pending = requests.start(sheetRequest(view.state.doc));
        await frame();
      }
    }
  }

  // Every result on screen changes, as after a change of the number format.
  for (let variant = 1; variant <= 10; variant++) {
    const id = requests.start(sheetRequest(view.state.doc));
    const results = replyFor(view.state.doc, variant);
    const request = requests.settle(id) as SheetRequest;
    timed(view, 'reply, every result new', () => view.dispatch({ effects: setResults.of({ results, ...request }) }));
    await frame();
  }

  // Another sheet shown in the same page: a new state, its first reply with the code warm.
  view.setState(sheetState(sheetText(), [follow, watchTypedKeys()]));
  await frame();
  const shown = requests.start(sheetRequest(view.state.doc));
  const shownResults = replyFor(view.state.doc);
  const shownRequest = requests.settle(shown) as SheetRequest;
  timed(view, 'first reply, page warm', () =>
    view.dispatch({ effects: setResults.of({ results: shownResults, ...shownRequest }) }),
  );
  await frame();

  return {
    lines: view.state.doc.lines,
    figures: names.map(figure),
    linesDrawn: view.contentDOM.querySelectorAll('.cm-line').length,
    cellsDrawn: view.contentDOM.querySelectorAll('.cm-pellan-cell').length,
  };
}
