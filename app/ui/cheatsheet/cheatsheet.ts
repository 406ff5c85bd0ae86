// The cheatsheet's page script: the sheet editor on the built-in examples, evaluated live
// without a sheet id so nothing typed here is ever saved, Reset back to the built-in text,
// and a plain Escape that closes the window.
import {
  applyPagePlatform,
  applyPageTheme,
  commandApi,
  copyText,
  isPlainEscape,
  onEvent,
  shellApi,
  type LineResult,
  type Settings,
} from '../shared';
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
} from '../editor';
import { cheatsheetText, sameText } from './text';

const evaluationDelayMs = 30;

let settings: Settings;
let view: EditorView;
const requests = new RequestTracker<SheetRequest>();
const evaluateSoon = debounce(evaluateNow, evaluationDelayMs);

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

function copy(result: LineResult): Promise<void> {
  const text = copyText(result, settings);
  return text === null ? Promise.resolve() : commandApi.writeClipboard(text);
}

const onEdit = EditorView.updateListener.of((update) => {
  if (!update.docChanged) return;
  requests.update(followEdits(update.changes));
  evaluateSoon();
  requiredElement<HTMLButtonElement>('reset').disabled = sameText(update.state.doc.toString(), cheatsheetText);
});

// A new state: the cursor at the start and no undo history, so a Reset cannot be undone.
// Replies to requests made before it would land on a text they were not made for.
function reset(): void {
  evaluateSoon.cancel();
  requests.clear();
  view.setState(createSheetState({ doc: cheatsheetText, settings, copy, extensions: [onEdit] }));
  requiredElement<HTMLButtonElement>('reset').disabled = true;
  evaluateNow();
}

function onKeyDown(event: KeyboardEvent): void {
  // The editor and the error tip take their own Escape first.
  if (!isPlainEscape(event)) return;
  event.preventDefault();
  shellApi.closeWindow().catch((failure: unknown) => console.error('close cheatsheet failed', failure));
}

async function startCheatsheet(): Promise<void> {
  applyPagePlatform();
  settings = await commandApi.getSettings();
  applyPageTheme(settings.theme);
  view = new EditorView({ parent: requiredElement('sheet') });
  reset();
  const resetButton = requiredElement<HTMLButtonElement>('reset');
  resetButton.addEventListener('click', () => {
    reset();
    view.focus();
  });
  document.addEventListener('keydown', onKeyDown);
  await onEvent('settings-changed', (next) => {
    settings = next;
    applyPageTheme(next.theme);
    applyEditorSettings(view, next);
    evaluateNow();
  });
  view.focus();
}

startCheatsheet().catch((failure: unknown) => {
  console.error('the cheatsheet failed to start', failure);
  const status = document.getElementById('status');
  if (status) status.textContent = 'Failed to start';
});
