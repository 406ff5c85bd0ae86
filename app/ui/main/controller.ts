// The main window's controller: ties the sheet editor, the title bar and the sheet list to
// the backend, keeps one sheet on screen, evaluates and saves it, and follows the events.
import {
  EditorView,
  type EditorState,
  RequestTracker,
  applyEditorSettings,
  createSheetState,
  debounce,
  errorText,
  followEdits,
  requiredElement,
  setResults,
  sheetRequest,
  sheetText,
  type SheetRequest,
  type ViewUpdate,
} from '../editor';
import {
  applyPagePlatform,
  applyPageTheme,
  commandApi,
  copyText,
  shellApi,
  type LineResult,
  type SaveReply,
  type Settings,
  type SheetEntry,
  type SheetFileProblem,
  type SheetFileProblemPayload,
} from '../shared';
import { Autosave, SaveLedger } from './autosave';
import { showLineCount, showShortcutHint } from './footer';
import { listenForKeys } from './keys';
import { applyTypedKey } from './late-keys';
import {
  fileProblemNotice,
  fromDisk,
  mergeDiskChange,
  saveReplyNotice,
  type MergeTarget,
  type TextChange,
} from './merge';
import { Notice } from './notice';
import { validateSheetName } from './rename';
import { SheetList } from './sheet-list';
import {
  SheetQueue,
  appendLineToSheet,
  deleteSheetEntry,
  openSheetFromList,
  reloadSheetsFolder,
  renameSheetEntry,
  requestNewSheet,
  withInitialSheet,
  type SheetPage,
  type SheetTarget,
} from './sheet-queue';
import { longestCalculatedSheet, startCalls, type FirstSheet } from './start-calls';
import { TitleBar, type SaveState } from './title-bar';

export const evaluateDelayMs = 30;
export const autosaveDelayMs = 500;
export const autosaveRetryMs = 5000;
// How long the first sheet's text waits for its results, to be drawn with them.
const firstResultsWaitMs = 150;
// How long the window's layout waits for the first sheet, to be drawn whole: a slow start
// shows the empty layout after this.
const layoutHeldMs = 500;

export { longestCalculatedSheet };
export const tooLongText = (name: string) =>
  `“${name}” is too long to calculate: its results are off while it holds more than 64 MB of text.`;

const delay = (ms: number) => new Promise<null>((resolve) => setTimeout(() => resolve(null), ms));

// One sheet's editor text handed to the shell as the page leaves.
export interface LeavingText {
  id: string;
  text: string;
}

// The page's timeline notes when the first results reach the screen: after the frame that
// draws them, which a message posted from that frame's callback follows.
let firstResultsPainted = false;
function markFirstResultsPainted(): void {
  if (firstResultsPainted) return;
  firstResultsPainted = true;
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => performance.mark('pellan:first-results-painted');
    channel.port2.postMessage(null);
  });
}

// The layout is drawn from here on; until then the window shows its background only.
function showLayout(): void {
  const app = document.getElementById('app');
  if (!app?.hasAttribute('data-starting')) return;
  app.removeAttribute('data-starting');
  performance.mark('pellan:layout-shown');
}

// One showing of a sheet; a new one is made each time a sheet is shown.
export interface ShownSheet {
  id: string;
  name: string;
  saved: string; // the text last known to be in the sheet's file
  canSave: boolean;
  problem: SheetFileProblem | null; // its file is gone or isn't text

  readonly requests: RequestTracker<SheetRequest>;
  readonly autosave: Autosave;
}

// The sheet shown until the last switch, its editor state as it was left and the moment of
// the latest input handled before the switch: a key typed before that moment that arrives
// later is that sheet's.
interface LeftSheet {
  sheet: ShownSheet;
  state: EditorState;
  typedBefore: number;
}

class MainWindow implements SheetPage, MergeTarget {
  settings!: Settings;
  knownSheets: SheetEntry[] = [];
  shown: ShownSheet | null = null;
  readonly queue = new SheetQueue();
  readonly api = commandApi;
  private view!: EditorView;
  private titleBar!: TitleBar;
  private sheetList!: SheetList;
  private notice!: Notice;
  // One per sheet id, shared by all its showings.
  private readonly ledgers = new Map<string, SaveLedger>();
  // The 30 ms run from the key or press that made the edit, not from when the editor got to it.
  readonly evaluateSoon = debounce(() => this.evaluateShown(), evaluateDelayMs, () => this.inputSeenAt);
  // On the clock of the input events' own time stamps.
  private lastInputAt = 0;
  // performance.now() when the latest key or press reached the page: the events' own time
  // stamps come from another clock, which can be ahead of the page's.
  private inputSeenAt = 0;
  private left: LeftSheet | null = null;
  // performance.now() of the latest key or text input, whoever handled it.
  // The showing last told it is too long to calculate.
  private toldTooLong: ShownSheet | null = null;

  async startMainWindow(): Promise<void> {
    performance.mark('pellan:start');
    // Sent already, unless the page's script began elsewhere.
    const calls = startCalls();
    setTimeout(showLayout, layoutHeldMs);
    applyPagePlatform();
    this.settings = await calls.settings;
    performance.mark('pellan:settings');
    applyPageTheme(this.settings.theme);
    this.titleBar = new TitleBar({
      validateName: (name) => (this.shown ? validateSheetName(name, this.shown.id, this.knownSheets) : null),
      rename: (name) => (this.shown ? renameSheetEntry(this, this.shown.id, name) : Promise.resolve()),
      focusEditor: () => this.focusEditor(),
      togglePin: () => this.toggleKeepOnTop(),
      openSettings: () => this.openSettings(),
      openCheatsheet: () => this.openCheatsheet(),
      installUpdate: () =>
        commandApi
          .installUpdate()
          .then(undefined, (failure: unknown) => this.showNotice(`Couldn’t install the update: ${errorText(failure)}`)),
    });
    this.sheetList = new SheetList({
      open: (id) => void openSheetFromList(this, id),
      create: () => void requestNewSheet(this),
      rename: (id, name) => renameSheetEntry(this, id, name),
      remove: (id) => deleteSheetEntry(this, id),
    });
    this.notice = new Notice();
    this.view = new EditorView({ parent: requiredElement('sheet'), state: this.makeSheetState('') });
    this.applyMainSettings(this.settings);
    calls.inbox.attach({
      'settings-changed': (settings) => this.onSettingsChanged(settings),
      'sheets-changed': (list) => this.applySheetList(list),
      'sheet-changed-on-disk': (change) => mergeDiskChange(this, change),
      'sheet-file-problem': (problem) => this.onFileProblem(problem),
      'append-line': (append) => void appendLineToSheet(this, append),
      'new-sheet-requested': () => void requestNewSheet(this),
      'update-status': (status) => this.titleBar.setUpdate(status),
    });
    await calls.subscribed;
    performance.mark('pellan:subscribed');
    commandApi.updateStatus().then(
      (status) => this.titleBar.setUpdate(status),
      (failure: unknown) => console.error('update status failed', failure),
    );
    requiredElement('open-cheatsheet').addEventListener('click', () => this.openCheatsheet());
    // Ahead of the editor and the window's keys.
    window.addEventListener('keydown', (event) => this.onKeyDown(event), true);
    for (const type of ['pointerdown', 'mousedown', 'click']) {
      window.addEventListener(type, (event) => this.noteInput(event), true);
    }
    listenForKeys({
      'new-sheet': () => void requestNewSheet(this),
      search: () => this.sheetList.focusSearch(),
      settings: () => this.openSettings(),
      cheatsheet: () => this.openCheatsheet(),
    });
    // Hiding the window saves at once; the backend saves the rest at exit.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') this.flushShown();
    });
    window.addEventListener('pagehide', () => this.flushShown());
    // The exit save takes the editor's newest text from here, also keys not evaluated yet;
    // the bridge calls it once the keys given before the quit have arrived.
    shellApi.onLeave(() => this.leavingTexts());
    const [initial, list] = await calls.sheets;
    performance.mark('pellan:sheets-listed');
    this.knownSheets = withInitialSheet(list, initial);
    const first = await calls.first;
    await this.queue.run(() => this.showSheet(initial, first));
  }

  makeShownSheet(id: string, name: string, text: string, canSave: boolean): ShownSheet {
    const sheet: ShownSheet = {
      id,
      name,
      saved: text,
      canSave,
      problem: null,
      requests: new RequestTracker<SheetRequest>(),
      autosave: new Autosave({
        // The id at the moment of the save: a rename changes it.
        save: async (saving) => this.afterSave(sheet, saving, await commandApi.saveSheet(sheet.id, saving)),
        delay: autosaveDelayMs,
        retryDelay: autosaveRetryMs,
        onResult: (failure) => {
          if (failure === null) {
            if (sheet.autosave.idle) this.reportSaveState(sheet, { state: 'saved' });
            return;
          }
          console.error(`saving ${sheet.id} failed`, failure);
          this.reportSaveState(sheet, { state: 'error', error: failure });
        },
        ledger: this.ledgerFor(id),
      }),
    };
    return sheet;
  }

  // A save that stopped at an outside text merges it first and saves again after it; one
  // that saved the text again or kept the other version says so.
  private afterSave(sheet: ShownSheet, saving: string, reply: SaveReply | null): void {
    if (reply?.outsideText !== undefined) {
      if (sheet === this.shown) {
        mergeDiskChange(this, { id: sheet.id, text: reply.outsideText });
      } else {
        sheet.saved = reply.outsideText;
        sheet.autosave.change(saving);
      }
      return;
    }
    sheet.saved = saving;
    sheet.problem = null;
    const notice = saveReplyNotice(sheet.name, reply);
    if (reply?.savedAs !== undefined && reply.savedAs !== sheet.id) {
      const oldId = sheet.id;
      sheet.id = reply.savedAs;
      sheet.name = reply.savedAs;
      this.sheetRenamed(oldId, reply.savedAs);
      if (sheet === this.shown) this.titleBar.setName(sheet.name);
      this.renderSheetList();
    }
    if (notice !== null) this.showNotice(notice);
  }

  // The sheet stays on screen and says so in the title bar at once.
  private onFileProblem({ id, problem }: SheetFileProblemPayload): void {
    const shown = this.shown;
    if (!shown || shown.id !== id) return;
    shown.problem = problem;
    this.titleBar.setSaveState({ state: problem });
    this.showNotice(fileProblemNotice(shown.name, problem));
    this.knownSheets = this.withShownKept(this.knownSheets);
    this.renderSheetList();
  }

  // A file that isn't text is still the sheet's (the listing leaves it out); a deleted one
  // leaves the list, and the sheet stays in the editor.
  private withShownKept(list: SheetEntry[]): SheetEntry[] {
    const shown = this.shown;
    if (shown?.problem !== 'not-text' || list.some((entry) => entry.id === shown.id)) return list;
    const kept = this.knownSheets.find((entry) => entry.id === shown.id);
    return [...list, kept ?? { id: shown.id, name: shown.name, lines: this.view.state.doc.lines, modified: 0 }];
  }

  private ledgerFor(id: string): SaveLedger {
    let ledger = this.ledgers.get(id);
    if (!ledger) {
      ledger = new SaveLedger();
      this.ledgers.set(id, ledger);
    }
    return ledger;
  }

  sheetRenamed(oldId: string, newId: string): void {
    const ledger = this.ledgers.get(oldId);
    if (!ledger || oldId === newId) return;
    this.ledgers.delete(oldId);
    this.ledgers.set(newId, ledger);
  }

  reportSaveState(sheet: ShownSheet, state: SaveState): void {
    if (sheet === this.shown) this.titleBar.setSaveState(state);
  }

  makeSheetState(text: string) {
    return createSheetState({
      doc: text,
      settings: this.settings,
      copy: (result) => this.copyResult(result),
      extensions: [EditorView.updateListener.of((update) => this.onSheetEdit(update))],
    });
  }

  // Settles without error also when open_sheet fails. The first sheet comes with its text,
  // and its results, asked for at start.
  async showSheet(entry: SheetTarget, first?: FirstSheet): Promise<void> {
    const before = this.shown;
    if (before) {
      // The backend keeps the newest text of the sheet being left, also for the exit save.
      this.evaluateSoon.flush();
      await before.autosave.flush();
    }
    // Keys that came late to the sheet left before are written before any sheet is read.
    if (this.left) await this.left.sheet.autosave.flush();
    let text = '';
    let openFailure: unknown = null;
    let canSave = true;
    try {
      text = await (first?.text ?? commandApi.openSheet(entry.id));
      if (first) performance.mark('pellan:sheet-opened');
    } catch (failure) {
      if (this.shown) {
        this.showNotice(`Couldn’t open that sheet: ${errorText(failure)}`);
        return;
      }
      openFailure = failure;
      canSave = false;
    }
    // The first sheet's text and results go on screen in one frame, unless the results are slow.
    const ready = first && canSave ? await Promise.race([first.results.catch(() => null), delay(firstResultsWaitMs)]) : null;
    const name = entry.name ?? this.knownSheets.find((known) => known.id === entry.id)?.name ?? entry.id;
    const shown = this.makeShownSheet(entry.id, name, text, canSave);
    this.left = null;
    if (before && before === this.shown) {
      // Keys that reached the editor while the next sheet was opened are the old sheet's.
      if (!before.autosave.idle) void before.autosave.flush();
      this.left = { sheet: before, state: this.view.state, typedBefore: this.lastInputAt };
    }
    this.shown = shown;
    this.view.setState(this.makeSheetState(text));
    this.view.dispatch({ selection: { anchor: this.view.state.doc.length }, scrollIntoView: true });
    // Asked first: the backend works while the page writes the rest.
    this.evaluateShown(first?.results, ready ?? undefined);
    this.titleBar.setName(name);
    this.titleBar.setSaveState(
      canSave
        ? { state: 'saved' }
        : { state: 'error', error: `Couldn’t open this sheet: ${errorText(openFailure)}. Changes won’t be saved.` },
    );
    this.showLines();
    this.sheetList.setSheets(this.knownSheets, shown.id);
    // A hidden editor takes no focus.
    showLayout();
    this.view.focus();
  }

  private noteInput(event: Event): void {
    this.inputSeenAt = performance.now();
    this.lastInputAt = Math.max(this.lastInputAt, event.timeStamp);
  }

  // A key typed before the last switch edits the sheet it was typed in, not the one shown.
  private onKeyDown(event: KeyboardEvent): void {
    const left = this.left;
    if (left && !event.isComposing && event.timeStamp < left.typedBefore) {
      const next = applyTypedKey(left.state, event);
      if (next) {
        event.preventDefault();
        event.stopImmediatePropagation();
        left.state = next;
        if (left.sheet.canSave) {
          left.sheet.autosave.change(sheetText(next.doc));
          void left.sheet.autosave.flush();
        }
      }
      return;
    }
    // Keys arrive in the order they were typed: once a newer one is here, no late one follows.
    if (left && event.timeStamp >= left.typedBefore) this.left = null;
    this.noteInput(event);
  }

  dropShown(): void {
    this.evaluateSoon.cancel();
    this.shown = null;
  }

  // `asked`: the reply of an evaluate already sent for the shown text with the sheet's id;
  // `answer`: that reply when it came already, placed before anything is drawn.
  evaluateShown(asked?: Promise<LineResult[] | null>, answer?: LineResult[]): void {
    const sheet = this.shown;
    if (!sheet) return;
    const doc = this.view.state.doc;
    if (doc.length > longestCalculatedSheet) {
      if (this.toldTooLong !== sheet) this.showNotice(tooLongText(sheet.name));
      this.toldTooLong = sheet;
      return;
    }
    const n = sheet.requests.start(sheetRequest(doc));
    if (answer && sheet.canSave) {
      this.placeReply(sheet, n, answer);
      return;
    }
    const ask = () => commandApi.evaluatePacked(sheetText(doc), sheet.canSave ? sheet.id : null);
    const reply = asked && sheet.canSave ? asked.then((results) => results ?? ask()) : ask();
    reply.then(
      (results) => this.placeReply(sheet, n, results),
      (failure: unknown) => {
        sheet.requests.fail(n);
        console.error('evaluate failed', failure);
      },
    );
  }

  private placeReply(sheet: ShownSheet, n: number, results: LineResult[]): void {
    const entry = sheet.requests.settle(n);
    // A reply for a showing that has been replaced is dropped, even of the same sheet.
    if (!entry || sheet !== this.shown) return;
    this.view.dispatch({ effects: setResults.of({ results, doc: entry.doc, changes: entry.changes }) });
    if (!firstResultsPainted) performance.mark('pellan:first-results');
    markFirstResultsPainted();
  }

  onSheetEdit(update: ViewUpdate): void {
    const sheet = this.shown;
    if (!update.docChanged || !sheet) return;
    sheet.requests.update(followEdits(update.changes));
    this.evaluateSoon();
    this.showLines();
    const outside = update.transactions.some((tr) => tr.annotation(fromDisk) === true);
    if (outside || !sheet.canSave) return;
    const doc = update.state.doc;
    sheet.autosave.change(() => sheetText(doc));
    this.reportSaveState(sheet, { state: 'saving' });
  }

  // Only a new count is written: a keystroke within a line leaves the page's layout alone.
  private shownLines = -1;
  private showLines(): void {
    const lines = this.view.state.doc.lines;
    if (lines === this.shownLines) return;
    this.shownLines = lines;
    showLineCount(lines);
    this.sheetList.setCurrentLines(lines);
  }

  copyResult(result: LineResult): Promise<unknown> {
    const text = copyText(result, this.settings);
    if (text === null) return Promise.resolve();
    return commandApi.writeClipboard(text);
  }

  applyMainSettings(settings: Settings): void {
    this.settings = settings;
    applyPageTheme(settings.theme);
    applyEditorSettings(this.view, settings);
    this.titleBar.setPinned(settings.keepOnTop);
    showShortcutHint(settings.shortcutShow);
  }

  private onSettingsChanged(settings: Settings): void {
    const folderChanged = settings.sheetsFolder !== this.settings.sheetsFolder;
    this.applyMainSettings(settings);
    if (folderChanged) void reloadSheetsFolder(this);
    else this.evaluateShown();
  }

  toggleKeepOnTop(): void {
    commandApi.updateSettings({ keepOnTop: !this.settings.keepOnTop }).then(
      (settings) => this.applyMainSettings(settings),
      (failure: unknown) => this.showNotice(`Couldn’t change “Keep on top”: ${errorText(failure)}`),
    );
  }

  applySheetList(list: SheetEntry[]): void {
    this.knownSheets = this.withShownKept(list);
    const shown = this.shown;
    const renamed = shown && list.find((entry) => entry.id === shown.id);
    if (shown && renamed && renamed.name !== shown.name) {
      shown.name = renamed.name;
      this.titleBar.setName(renamed.name);
    }
    this.sheetList.setSheets(this.knownSheets, shown?.id ?? null);
  }

  showNotice(text: string): void {
    this.notice.show(text);
  }

  private openSettings(): void {
    commandApi.openSettings().catch((failure: unknown) => console.error('open settings failed', failure));
  }

  private openCheatsheet(): void {
    commandApi
      .openCheatsheet()
      .catch((failure: unknown) => this.showNotice(`Couldn’t open the cheatsheet: ${errorText(failure)}`));
  }

  private flushShown(): void {
    void this.shown?.autosave.flush();
  }

  // The texts of the sheets whose edits may not be saved yet.
  leavingTexts(): { sheets: LeavingText[] } {
    const sheets: LeavingText[] = [];
    const left = this.left;
    if (left?.sheet.canSave && !left.sheet.autosave.idle) sheets.push({ id: left.sheet.id, text: sheetText(left.state.doc) });
    if (this.shown?.canSave) sheets.push({ id: this.shown.id, text: this.editorText() });
    return { sheets };
  }

  // What the queue and the merge need of the editor.
  editorText(): string {
    return sheetText(this.view.state.doc);
  }

  appendToEditor(change: TextChange): void {
    this.view.dispatch({ changes: change, userEvent: 'input.append' });
    this.view.dispatch({ effects: EditorView.scrollIntoView(this.view.state.doc.length, { y: 'nearest' }) });
  }

  applyDiskEdit(change: TextChange): void {
    this.view.dispatch({ changes: change, annotations: fromDisk.of(true) });
  }

  markSaved(): void {
    if (this.shown) this.reportSaveState(this.shown, { state: 'saved' });
  }

  focusEditor(): void {
    this.view.focus();
  }

  setShownName(name: string): void {
    this.titleBar.setName(name);
  }

  renderSheetList(): void {
    this.sheetList.setSheets(this.knownSheets, this.shown?.id ?? null);
  }
}

// The page's start-up; a failure leaves "Failed to start" in the title bar, while what was
// set up before it (the events above all) goes on working.
export async function startMainWindow(): Promise<void> {
  const page = new MainWindow();
  try {
    await page.startMainWindow();
  } catch (failure) {
    console.error('start failed', failure);
    showLayout();
    const status = document.getElementById('save-status');
    if (status) {
      status.textContent = 'Failed to start';
      status.title = errorText(failure);
    }
  }
}
