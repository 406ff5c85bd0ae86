// The Sheets tab: where the sheets live (with the folder picker and the file manager),
// the global variables saved shortly after typing, and the date header of new sheets.
import { commandApi, currentPlatform, fileManagerName, shellApi, type Platform } from '../shared';
import {
  buildNote,
  buildSection,
  buildSwitch,
  elementFromHtml,
  FieldError,
  makeElement,
  saveSetting,
  uniqueId,
} from './controls';
import { homeRelativePath } from './home-path';
import { folderIcon } from './icons';
import { failureText, type SettingsStore } from './store';

const globalsSaveMs = 400;

// Linux has no iCloud Drive: the note names the ways its desktops sync folders.
export function sheetsFolderNote(platform: Platform = currentPlatform): string {
  if (platform === 'linux')
    return 'Each sheet is a plain .txt file. Pick a synced folder, such as one of Nextcloud, Dropbox or Syncthing, to use the same sheets on several computers.';
  const where = platform === 'mac' ? 'several Macs' : 'several computers';
  return `Each sheet is a plain .txt file. Pick a folder in iCloud Drive or Dropbox to use the same sheets on ${where}.`;
}

export function FolderSection(store: SettingsStore): HTMLDivElement {
  const feedback = new FieldError();
  const pathText = makeElement('span', { class: 'path-text' });
  const pathBox = makeElement('div', { class: 'path-box' }, [elementFromHtml(folderIcon), pathText]);
  const change = makeElement('button', { type: 'button', class: 'button' }, ['Change…']);
  const reveal = makeElement('button', { type: 'button', class: 'link-button' }, [`Show in ${fileManagerName()}`]);
  let home: string | null = null;

  const render = () => {
    const folder = store.current().sheetsFolder;
    pathText.textContent = homeRelativePath(folder, home);
    pathBox.title = folder;
  };
  render();
  store.subscribe(render);
  // Without the home folder the full path stays, without a message.
  shellApi.homeDir().then(
    (dir) => {
      home = dir;
      render();
    },
    () => undefined,
  );

  change.addEventListener('click', async () => {
    feedback.clear();
    change.disabled = true;
    try {
      // The backend switches the folder itself; null means the picker was cancelled.
      if ((await commandApi.chooseSheetsFolder()) !== null) store.set(await commandApi.getSettings());
    } catch (failure) {
      feedback.show(failureText(failure));
    } finally {
      change.disabled = false;
    }
  });
  reveal.addEventListener('click', () => {
    feedback.clear();
    commandApi.revealSheetsFolder().catch((failure: unknown) => feedback.show(failureText(failure)));
  });

  return buildSection(
    'Sheets folder',
    [makeElement('div', { class: 'path-row' }, [pathBox, change]), feedback.el, buildNote(sheetsFolderNote()), reveal],
    { align: 'control' },
  ).el;
}

export function GlobalsEditor(store: SettingsStore): HTMLDivElement {
  const feedback = new FieldError();
  const id = uniqueId('globals');
  const noteId = `${id}-desc`;
  const area = makeElement('textarea', {
    id,
    class: 'globals',
    rows: 6,
    spellcheck: 'false',
    autocapitalize: 'off',
    autocomplete: 'off',
    'aria-describedby': noteId,
  });
  area.value = store.current().globals;

  let timer: ReturnType<typeof setTimeout> | undefined;
  let dirty = false;
  let saving = false;

  // Text from elsewhere never replaces what the user is typing or has not saved yet.
  const sync = () => {
    if (dirty || saving || document.activeElement === area) return;
    const stored = store.current().globals;
    if (area.value !== stored) area.value = stored;
  };

  const save = async () => {
    clearTimeout(timer);
    timer = undefined;
    if (!dirty) return;
    dirty = false;
    const text = area.value;
    if (text === store.current().globals) return;
    saving = true;
    const saved = await saveSetting(store, { globals: text }, feedback);
    saving = false;
    if (!saved) sync();
  };

  area.addEventListener('input', () => {
    dirty = true;
    clearTimeout(timer);
    timer = setTimeout(() => void save(), globalsSaveMs);
  });
  area.addEventListener('blur', () => {
    if (dirty) void save();
    else sync();
  });
  // The window closing or the page unloading: the typed text must not be lost.
  window.addEventListener('pagehide', () => void save());
  store.subscribe(sync);

  return buildSection(
    'Global variables',
    [
      area,
      feedback.el,
      buildNote('Available in every sheet. A variable defined in a sheet wins over a global one with the same name.', noteId),
    ],
    { labelFor: id, align: 'textarea' },
  ).el;
}

export function buildSheetsTab(store: SettingsStore): HTMLDivElement {
  return makeElement('div', { class: 'sections' }, [
    FolderSection(store),
    GlobalsEditor(store),
    buildSection('New sheets', [
      buildSwitch(store, 'newSheetDateHeader', 'Start with today’s date as a header', {
        ariaLabel: 'Start new sheets with today’s date as a header',
      }),
    ]).el,
  ]);
}
