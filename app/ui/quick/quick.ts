// The quick panel's page script: evaluates the one-line input as the user types, copies its
// result on Enter, adds the line to the open sheet on the primary modifier with Enter, and
// keeps the recent calculations under the input. The page is created once, hidden, and
// readied again each time the backend shows it.
import {
  applyPagePlatform,
  applyPageTheme,
  commandApi,
  copyText,
  fallbackSettings,
  isPrimaryModifier,
  latestOnly,
  onEvent,
  primaryModifierLabel,
  type FallbackSettings,
  type LineResult,
} from '../shared';
import { addRecent, loadRecent, saveRecent, stepSelection, type RecentList } from './recent';
import { noResult, quickResult, type QuickResult } from './result';

const evaluationDelayMs = 30;
const copyFailedText = 'Couldn’t copy the result.';
const addFailedText = 'Couldn’t add to the sheet.';
// An input method's keydown: WebKit ends the composition before the key that ended it.
const compositionKeyCode = 229;

function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`#${id} is missing from quick.html`);
  return found as T;
}

const panel = document.querySelector('.panel') as HTMLElement;
const input = byId<HTMLInputElement>('input');
const resultOutput = byId<HTMLOutputElement>('result');
const recentBlock = byId('recent');
const recentList = byId('recent-list');
const target = byId('target');
const targetName = byId('target-name');
const status = byId('status');

let settings: FallbackSettings = fallbackSettings;
let shown: QuickResult = noResult;
let shownInput = '';
let recent: RecentList = loadRecent();
let selection = -1;
let timer: ReturnType<typeof setTimeout> | undefined;
const latest = latestOnly();

function cancelTimer(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
}

function showResult(result: QuickResult, text: string): void {
  shown = result;
  shownInput = text;
  const display = result.state === 'value' ? result.display : '';
  resultOutput.textContent = display;
  resultOutput.title = display;
}

// Resolves with the result of the text evaluated, or none when a newer evaluation overtook it.
async function evaluateNow(): Promise<QuickResult> {
  cancelTimer();
  const text = input.value;
  if (text.trim() === '') {
    // A blank input counts as an evaluation, so a late reply cannot bring a result back.
    void latest(Promise.resolve(null));
    showResult(noResult, text);
    return noResult;
  }
  let results: readonly LineResult[] | undefined;
  try {
    results = await latest(commandApi.evaluate(text, null));
  } catch (failure) {
    console.error('evaluate failed', failure);
    showResult(noResult, text);
    return noResult;
  }
  if (results === undefined) return noResult;
  const result = quickResult(results);
  showResult(result, text);
  return result;
}

function scheduleEvaluation(): void {
  cancelTimer();
  timer = setTimeout(() => {
    timer = undefined;
    void evaluateNow();
  }, evaluationDelayMs);
}

// What an action works on: the result of the text as it is when the key is pressed.
function currentResult(): Promise<QuickResult> {
  if (timer === undefined && shownInput === input.value) return Promise.resolve(shown);
  return evaluateNow();
}

function showStatus(text: string): void {
  status.textContent = text;
  status.title = text;
  status.hidden = false;
}

function clearStatus(): void {
  status.hidden = true;
  status.textContent = '';
  status.removeAttribute('title');
}

function hidePanel(): void {
  commandApi.hideQuickPanel().catch(() => undefined);
}

function textSpan(className: string, text: string): HTMLSpanElement {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

function renderRecent(): void {
  recentBlock.hidden = recent.length === 0;
  input.setAttribute('aria-expanded', recent.length > 0 ? 'true' : 'false');
  const typed = input.value.trim();
  const items = recent.map((entry, index) => {
    const item = document.createElement('li');
    item.id = `recent-${index}`;
    item.className = 'recent-item';
    item.setAttribute('role', 'option');
    item.setAttribute('aria-selected', index === selection ? 'true' : 'false');
    if (selection === -1 && entry.expr === typed) item.classList.add('is-current');
    item.append(textSpan('recent-expr', entry.expr), textSpan('recent-result', entry.result));
    // The focus stays in the input.
    item.addEventListener('mousedown', (event) => event.preventDefault());
    item.addEventListener('click', () => choose(index));
    return item;
  });
  recentList.replaceChildren(...items);
  if (selection >= 0) input.setAttribute('aria-activedescendant', `recent-${selection}`);
  else input.removeAttribute('aria-activedescendant');
}

function choose(index: number): void {
  const entry = recent[index];
  if (!entry) return;
  input.value = entry.expr;
  selection = -1;
  renderRecent();
  input.focus();
  input.setSelectionRange(entry.expr.length, entry.expr.length);
  void evaluateNow();
}

function remember(expr: string, result: string): void {
  recent = addRecent(recent, { expr, result });
  saveRecent(recent);
  renderRecent();
}

// The expression is taken with its result, so the two remembered always belong together.
async function copyResult(): Promise<void> {
  const text = input.value;
  const result = await currentResult();
  if (result.state !== 'value') return;
  const copied = copyText(result.line, settings);
  if (copied === null) return;
  try {
    await commandApi.writeClipboard(copied);
  } catch (failure) {
    console.error('copy failed', failure);
    showStatus(copyFailedText);
    return;
  }
  remember(text, result.display);
  hidePanel();
}

// The line added is the expression as typed, never its result.
async function addToSheet(): Promise<void> {
  const line = input.value.trim();
  const result = await currentResult();
  if (result.state !== 'value') return;
  try {
    await commandApi.quickAddToSheet(line);
  } catch (failure) {
    showStatus(typeof failure === 'string' && failure !== '' ? failure : addFailedText);
    return;
  }
  remember(line, result.display);
  hidePanel();
}

function refreshTarget(): void {
  commandApi.currentSheet().then(
    (entry) => {
      targetName.textContent = entry ? entry.name : '';
      // The whole name, for when the line cuts it.
      if (entry) target.title = entry.name;
      else target.removeAttribute('title');
      target.hidden = !entry;
    },
    () => {
      target.hidden = true;
    },
  );
}

function takeSettings(next: FallbackSettings): void {
  settings = next;
  applyPageTheme(next.theme);
}

// Run on every show, and once at start while the window is still hidden.
function panelShown(): void {
  selection = -1;
  clearStatus();
  recent = loadRecent();
  renderRecent();
  input.focus();
  input.select();
  refreshTarget();
  // Settings changed while hidden, or a result such as "now", must be fresh when shown.
  commandApi
    .getSettings()
    .then(takeSettings, () => undefined)
    .then(() => evaluateNow());
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.isComposing || event.keyCode === compositionKeyCode) return;
  switch (event.key) {
    case 'ArrowDown':
    case 'ArrowUp':
      if (recent.length === 0) return;
      event.preventDefault();
      selection = stepSelection(selection, event.key === 'ArrowDown' ? 1 : -1, recent.length);
      renderRecent();
      return;
    case 'Enter':
      event.preventDefault();
      if (selection >= 0) choose(selection);
      else if (isPrimaryModifier(event)) void addToSheet();
      else void copyResult();
      return;
    case 'Escape':
      event.preventDefault();
      hidePanel();
      return;
  }
}

function startQuickPanel(): void {
  applyPagePlatform();
  byId('command-key').textContent = primaryModifierLabel();
  input.addEventListener('input', () => {
    selection = -1;
    clearStatus();
    renderRecent();
    scheduleEvaluation();
  });
  document.addEventListener('keydown', onKeyDown);
  // The window's transparent margin around the panel counts as outside.
  document.addEventListener('mousedown', (event) => {
    if (!(event.target instanceof Node && panel.contains(event.target))) hidePanel();
  });
  onEvent('quick-panel-shown', panelShown).catch((failure: unknown) =>
    console.error('listening to quick-panel-shown failed', failure),
  );
  onEvent('settings-changed', (next) => {
    takeSettings(next);
    void evaluateNow();
  }).catch((failure: unknown) => console.error('listening to settings-changed failed', failure));
  window.addEventListener('focus', () => input.focus());
  panelShown();
}

startQuickPanel();
