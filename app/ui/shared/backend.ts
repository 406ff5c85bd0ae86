// The pages' one way to the backend's commands and events, and to the few calls of the
// window shell itself, all through the bridge the shell installs before any page script.
import type {
  BackendEvent,
  BackendEvents,
  LineResult,
  SaveReply,
  SheetEntry,
  Settings,
  SettingsPatch,
  ShortcutReach,
  UpdateStatus,
} from './types';

// What the shell's bridge offers a page (app/shell/page_bridge.js).
export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (record: { event: string; payload: unknown }) => void): Promise<() => void>;
  writeClipboard(text: string): Promise<unknown>;
  closeWindow(): Promise<unknown>;
  version(): Promise<unknown>;
  homeDir(): Promise<unknown>;
  // The one handler whose value the shell takes as the page leaves (the program quitting).
  onLeave(handler: () => unknown): void;
  readonly dragAttribute: string;
}

declare global {
  interface Window {
    readonly __PELLAN__?: ShellBridge;
  }
}

// The bridge is looked up at each call, and its absence is a rejection, not a throw.
function bridge(): ShellBridge {
  const found = window.__PELLAN__;
  if (!found) throw new Error('the window shell’s bridge is missing');
  return found;
}

function viaBridge<T>(use: (shell: ShellBridge) => Promise<unknown>): Promise<T> {
  return new Promise<unknown>((resolve) => resolve(use(bridge()))) as Promise<T>;
}

function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return viaBridge<T>((shell) => shell.invoke(command, args));
}

// The packed evaluate reply: each distinct result once, and per line the index of its
// result. Unpacked, the lines with the same result share one object, so a long sheet of
// like lines costs a reference per line. The backend numbers it (`rev`) and keeps its last
// few; a call that names one the page holds (`base`) is answered with the lines whose result
// changed since, `changed` pairing each line with its result's index, and the line count.
export interface PackedResults {
  rev?: number;
  base?: number;
  count?: number;
  results: LineResult[];
  lines?: number[];
  changed?: number[];
}

// The first sheet as `initial_sheet` opens it: its text and results, or why it didn't open.
export interface OpenedSheet {
  entry: SheetEntry;
  text?: string;
  results?: PackedResults | null;
  openError?: string;
}

// The last numbered replies unpacked, oldest first: the next evaluate names the newest, and
// a line whose result did not change keeps its object from one reply to the next.
const heldReplies = new Map<number, LineResult[]>();
const repliesHeld = 3;

function holdReply(rev: number, results: LineResult[]): void {
  heldReplies.delete(rev);
  heldReplies.set(rev, results);
  for (const old of heldReplies.keys()) {
    if (heldReplies.size <= repliesHeld) break;
    heldReplies.delete(old);
  }
}

function newestHeldReply(): number | null {
  let newest: number | null = null;
  for (const rev of heldReplies.keys()) newest = Math.max(newest ?? rev, rev);
  return newest;
}

// A reply in the plain form (one result per line) is taken as it is; null for one written
// against a reply the page no longer holds.
export function unpackResults(reply: PackedResults | LineResult[]): LineResult[] | null {
  if (Array.isArray(reply)) return reply;
  const { results } = reply;
  let unpacked: LineResult[];
  if (reply.base === undefined) {
    unpacked = (reply.lines ?? []).map((index) => results[index] as LineResult);
  } else {
    const base = heldReplies.get(reply.base);
    if (!base) return null;
    const changed = reply.changed ?? [];
    unpacked = base.slice(0, reply.count ?? 0);
    for (let n = 0; n + 1 < changed.length; n += 2) unpacked[changed[n] as number] = results[changed[n + 1] as number] as LineResult;
  }
  if (reply.rev !== undefined) holdReply(reply.rev, unpacked);
  return unpacked;
}

function evaluatePacked(src: string, sheetId: string | null, base: number | null): Promise<LineResult[]> {
  const args = base === null ? { src, sheetId, packed: true } : { src, sheetId, packed: true, base };
  return call<PackedResults | LineResult[]>('evaluate', args).then(
    // Asked again in full when what it was written against is gone.
    (reply) => unpackResults(reply) ?? evaluatePacked(src, sheetId, null),
  );
}

// A rejection carries the backend's or the shell's error value unchanged.
export const commandApi = Object.freeze({
  getSettings: () => call<Settings>('get_settings'),
  updateSettings: (patch: SettingsPatch) => call<Settings>('update_settings', { patch }),
  listSheets: () => call<SheetEntry[]>('list_sheets'),
  initialSheet: () => call<SheetEntry>('initial_sheet'),
  // The first sheet with its text and, for a text of at most `calculateUpTo` UTF-16 code
  // units, its results (packed), in one call; a backend that only names the sheet answers
  // with its entry alone.
  openInitialSheet: (calculateUpTo: number) =>
    call<OpenedSheet | SheetEntry>('initial_sheet', { open: true, calculateUpTo }),
  currentSheet: () => call<SheetEntry | null>('current_sheet'),
  createSheet: () => call<SheetEntry>('create_sheet'),
  renameSheet: (id: string, name: string) => call<SheetEntry>('rename_sheet', { id, name }),
  deleteSheet: (id: string) => call<null>('delete_sheet', { id }),
  openSheet: (id: string) => call<string>('open_sheet', { id }),
  saveSheet: (id: string, text: string) => call<SaveReply | null>('save_sheet', { id, text }),
  evaluate: (src: string, sheetId: string | null) => call<LineResult[]>('evaluate', { src, sheetId }),
  // The main window's sheets may be long: their results come packed (see unpackResults).
  evaluatePacked: (src: string, sheetId: string | null) => evaluatePacked(src, sheetId, newestHeldReply()),
  // null when the user cancelled; anything else means the folder was switched.
  chooseSheetsFolder: () => call<string | null>('choose_sheets_folder'),
  revealSheetsFolder: () => call<null>('reveal_sheets_folder'),
  openSettings: () => call<null>('open_settings'),
  openCheatsheet: () => call<null>('open_cheatsheet'),
  // No page calls it; it is here so that every command has its operation.
  toggleMainWindow: () => call<null>('toggle_main_window'),
  hideQuickPanel: () => call<null>('hide_quick_panel'),
  quickAddToSheet: (line: string) => call<null>('quick_add_to_sheet', { line }),
  suspendShortcuts: (suspended: boolean) => call<null>('suspend_shortcuts', { suspended }),
  shortcutReach: () => call<ShortcutReach>('shortcut_reach'),
  updateStatus: () => call<UpdateStatus>('update_status'),
  checkForUpdates: () => call<UpdateStatus>('check_for_updates'),
  installUpdate: () => call<null>('install_update'),
  writeClipboard: (text: string) => viaBridge<unknown>((shell) => shell.writeClipboard(text)).then(() => undefined),
});

// Resolves with a stop function once the shell has registered the listener.
export function onEvent<E extends BackendEvent>(
  event: E,
  handler: (payload: BackendEvents[E]) => void,
): Promise<() => void> {
  return viaBridge((shell) => shell.listen(event, (record) => handler(record.payload as BackendEvents[E])));
}

// The shell's own window calls that some pages make besides the commands.
export const shellApi = Object.freeze({
  closeWindow: () => viaBridge<unknown>((shell) => shell.closeWindow()).then(() => undefined),
  appVersion: () => viaBridge<string>((shell) => shell.version()),
  homeDir: () => viaBridge<string>((shell) => shell.homeDir()),
  // Without a bridge nothing leaves with the page.
  onLeave: (handler: () => unknown) => window.__PELLAN__?.onLeave(handler),
});

// Title-bar elements carrying this attribute (with no value) move the window when pressed.
export const dragRegionAttribute = 'data-pellan-drag-region';
