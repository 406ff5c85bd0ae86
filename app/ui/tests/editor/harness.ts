// The harness page's script: one sheet editor evaluated live through the shell's bridge,
// the way the cheatsheet drives it, with a handle for the page tests and the benchmark.
import { applyPagePlatform, applyPageTheme, commandApi, copyText, onEvent, type LineResult, type Settings } from '../../shared';
import {
  applyEditorSettings,
  createSheetState,
  debounce,
  EditorView,
  followEdits,
  RequestTracker,
  requiredElement,
  setResults,
  sheetRequest,
  type SheetRequest,
} from '../../editor';
import type { Extension } from '@codemirror/state';
import { runBenchmark, typedKeyFigures, type BenchmarkFigures, type Figure } from './benchmark';

export interface EditorHarness {
  view: EditorView;
  // Replaces the editor's state with a new document and evaluates it at once.
  load(text: string): void;
  evaluateNow(): void;
  pendingRequests(): number;
  // Line number and what the column shows on it: the display, or "!" for an error.
  shownResults(): Array<[line: number, shown: string]>;
  // Keys that reached the document's own listener.
  keysSeen: string[];
  runBenchmark(): Promise<BenchmarkFigures>;
  // The timings of the keys typed since the benchmark ran.
  typedKeyFigures(): Figure[];
}

declare global {
  interface Window {
    editorHarness?: EditorHarness;
    readonly editorHarnessDoc?: string; // the document to start with, set by the test
  }
}

let settings: Settings;
const requests = new RequestTracker<SheetRequest>();
const evaluateSoon = debounce(evaluateNow, 30);

function evaluateNow(): void {
  const doc = view.state.doc;
  const id = requests.start(sheetRequest(doc));
  commandApi.evaluate(doc.toString(), null).then(
    (results) => {
      const request = requests.settle(id);
      if (request) view.dispatch({ effects: setResults.of({ results, ...request }) });
    },
    (failure: unknown) => {
      requests.fail(id);
      console.error('evaluate failed', failure);
    },
  );
}

const onEdit = EditorView.updateListener.of((update) => {
  if (!update.docChanged) return;
  requests.update(followEdits(update.changes));
  evaluateSoon();
});

function copy(result: LineResult): Promise<void> {
  const text = copyText(result, settings);
  return text === null ? Promise.resolve() : commandApi.writeClipboard(text);
}

function sheetState(text: string, extensions: readonly Extension[] = [onEdit]) {
  return createSheetState({ doc: text, settings, copy, extensions });
}

function load(text: string): void {
  evaluateSoon.cancel();
  requests.clear();
  view.setState(sheetState(text));
  evaluateNow();
}

function shownResults(): Array<[number, string]> {
  return Array.from(view.contentDOM.querySelectorAll('.cm-pellan-cell'), (cell) => {
    const line = view.state.doc.lineAt(view.posAtDOM(cell.closest('.cm-line') as HTMLElement)).number;
    const shown = cell.querySelector('.cm-pellan-error') ? '!' : (cell.querySelector('.cm-pellan-result')?.textContent ?? '');
    return [line, shown];
  });
}

let view: EditorView;

async function start(): Promise<void> {
  applyPagePlatform();
  settings = await commandApi.getSettings();
  applyPageTheme(settings.theme);
  view = new EditorView({ parent: requiredElement('sheet'), state: sheetState(window.editorHarnessDoc ?? '') });
  evaluateNow();
  await onEvent('settings-changed', (next) => {
    settings = next;
    applyPageTheme(next.theme);
    applyEditorSettings(view, next);
    evaluateNow();
  });
  const keysSeen: string[] = [];
  document.addEventListener('keydown', (event) => keysSeen.push(event.key));
  view.focus();
  window.editorHarness = {
    view,
    load,
    evaluateNow,
    pendingRequests: () => requests.size,
    shownResults,
    keysSeen,
    runBenchmark: () => runBenchmark(view, sheetState),
    typedKeyFigures,
  };
}

start().catch((failure: unknown) => console.error('the editor harness failed to start', failure));
