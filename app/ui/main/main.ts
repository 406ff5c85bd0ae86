// The main window's page script, for now a thin wiring of the title bar, the sheet list,
// the footer and the keys around the editor; the main window controller replaces it.
import { applyPagePlatform, applyPageTheme, commandApi, onEvent, type Settings, type SheetEntry } from '../shared';
import { createSheetState, EditorView, errorText, requiredElement, setResults } from '../editor';
import { showLineCount, showShortcutHint } from './footer';
import { listenForKeys } from './keys';
import { Notice } from './notice';
import { validateSheetName } from './rename';
import { SheetList } from './sheet-list';
import { TitleBar } from './title-bar';

let settings: Settings;
let known: SheetEntry[] = [];
let shownId: string | null = null;

function logged(what: string): (failure: unknown) => void {
  return (failure) => console.error(what, failure);
}

async function start(): Promise<void> {
  applyPagePlatform();
  settings = await commandApi.getSettings();
  applyPageTheme(settings.theme);
  const notice = new Notice();
  const openCheatsheet = () =>
    commandApi.openCheatsheet().catch((failure: unknown) => notice.show(`Couldn’t open the cheatsheet: ${errorText(failure)}`));
  const openSettings = () => commandApi.openSettings().catch(logged('open settings failed'));

  const titleBar = new TitleBar({
    validateName: (name) => (shownId === null ? null : validateSheetName(name, shownId, known)),
    rename: async () => undefined,
    togglePin: () => {
      commandApi.updateSettings({ keepOnTop: !settings.keepOnTop }).then(apply, (failure: unknown) =>
        notice.show(`Couldn’t change “Keep on top”: ${errorText(failure)}`),
      );
    },
    openSettings: () => void openSettings(),
    openCheatsheet: () => void openCheatsheet(),
    installUpdate: () =>
      commandApi.installUpdate().catch((failure: unknown) => notice.show(`Couldn’t install the update: ${errorText(failure)}`)),
  });
  const list = new SheetList({
    open: (id) => void show(id),
    create: () => undefined,
    rename: async () => undefined,
    remove: async () => undefined,
  });
  const view = new EditorView({ parent: requiredElement('sheet'), state: sheetState('') });

  function sheetState(text: string) {
    return createSheetState({
      doc: text,
      settings,
      copy: async () => undefined,
      extensions: [
        EditorView.updateListener.of((update) => {
          if (!update.docChanged) return;
          showLineCount(update.state.doc.lines);
          list.setCurrentLines(update.state.doc.lines);
        }),
      ],
    });
  }

  function apply(next: Settings): void {
    settings = next;
    applyPageTheme(next.theme);
    titleBar.setPinned(next.keepOnTop);
    showShortcutHint(next.shortcutShow);
  }

  async function show(id: string): Promise<void> {
    const text = await commandApi.openSheet(id);
    shownId = id;
    view.setState(sheetState(text));
    titleBar.setName(known.find((sheet) => sheet.id === id)?.name ?? id);
    titleBar.setSaveState({ state: 'saved' });
    showLineCount(view.state.doc.lines);
    list.setCurrentLines(view.state.doc.lines);
    list.setSheets(known, id);
    const results = await commandApi.evaluate(text, id);
    view.dispatch({ effects: setResults.of({ results, doc: view.state.doc, changes: view.state.changes() }) });
  }

  apply(settings);
  await Promise.all([
    onEvent('settings-changed', apply),
    onEvent('sheets-changed', (sheets) => {
      known = sheets;
      list.setSheets(known, shownId);
    }),
    onEvent('update-status', (status) => titleBar.setUpdate(status)),
  ]);
  commandApi.updateStatus().then((status) => titleBar.setUpdate(status), logged('update status failed'));
  requiredElement('open-cheatsheet').addEventListener('click', () => void openCheatsheet());
  listenForKeys({
    'new-sheet': () => undefined,
    search: () => list.focusSearch(),
    settings: () => void openSettings(),
    cheatsheet: () => void openCheatsheet(),
  });
  const [initial, listed] = await Promise.all([commandApi.initialSheet(), commandApi.listSheets()]);
  known = listed.some((sheet) => sheet.id === initial.id) ? listed : [initial, ...listed];
  await show(initial.id);
}

start().catch((failure: unknown) => {
  console.error('start failed', failure);
  const status = document.getElementById('save-status');
  if (status) {
    status.textContent = 'Failed to start';
    status.title = errorText(failure);
  }
});
