// The backend's JSON records as the pages receive them, and the payload of every event, so
// that the compiler checks each page against what the backend sends.

export type ShowIn = 'both' | 'menubar' | 'dock';
export type Theme = 'system' | 'light' | 'dark';
export type EditorFont = 'jetbrains' | 'sfmono' | 'menlo' | 'system';
export type LineSpacing = 'compact' | 'comfortable';
export type NumberFormat = 'en' | 'ro' | 'space';
export type DateFormat = 'long' | 'numeric' | 'iso';
export type CopyAs = 'formatted' | 'plain';

// All 25 keys, in the backend's order.
export interface Settings {
  openAtLogin: boolean;
  reopenLastSheet: boolean;
  showIn: ShowIn;
  shortcutShow: string;
  shortcutQuick: string;
  keepOnTop: boolean;
  hideOnBlur: boolean;
  checkUpdates: boolean;
  theme: Theme;
  font: EditorFont;
  fontSize: number;
  lineSpacing: LineSpacing;
  syntaxHighlighting: boolean;
  lineNumbers: boolean;
  highlightCurrentLine: boolean;
  numberFormat: NumberFormat;
  acceptBothSeparators: boolean;
  decimals: number;
  kbBytes: number;
  dateFormat: DateFormat;
  copyAs: CopyAs;
  copyIncludesUnit: boolean;
  sheetsFolder: string;
  globals: string;
  newSheetDateHeader: boolean;
}

// What `update_settings` takes: the keys to change.
export type SettingsPatch = Partial<Settings>;

export type LineKind = 'empty' | 'header' | 'comment' | 'value' | 'error';

export interface CopyValue {
  formatted: string;
  plain: string;
  unit: string | null;
}

export interface LineResult {
  kind: LineKind;
  display: string | null;
  error: string | null;
  copy: CopyValue | null;
}

export interface SheetEntry {
  id: string;
  name: string;
  lines: number;
  modified: number; // milliseconds since the Unix epoch
}

// Where the global shortcuts work: while any program has the focus, or only while one of
// Pellan's windows has it (a Wayland desktop without global shortcuts for apps).
export type ShortcutReach = 'everywhere' | 'own-windows';

export type UpdateState = 'idle' | 'checking' | 'up-to-date' | 'downloading' | 'ready' | 'error';

export interface UpdateStatus {
  state: UpdateState;
  version: string | null;
  notes: string | null;
  error: string | null;
  checkedAt: number | null; // milliseconds since the Unix epoch
}

export interface AppendLinePayload {
  id: string;
  line: string;
}

export interface SheetChangedOnDiskPayload {
  id: string;
  text: string;
}

// The shown sheet's file went away, or another program wrote what isn't text into it.
export type SheetFileProblem = 'gone' | 'not-text';

export interface SheetFileProblemPayload {
  id: string;
  problem: SheetFileProblem;
}

// What a save did besides writing: it stopped at an outside text the page merges first, the
// file was gone and the text went to a sheet of this id again, or the version it replaced
// was kept as a conflict copy (which, when not text, the list can't show).
export interface SaveReply {
  outsideText?: string;
  savedAs?: string;
  conflictCopy?: string;
  conflictCopyIsText?: boolean;
}

// Every backend event with its payload; `undefined` for the events that carry none.
export interface BackendEvents {
  'settings-changed': Settings;
  'sheets-changed': SheetEntry[];
  'sheet-changed-on-disk': SheetChangedOnDiskPayload;
  'sheet-file-problem': SheetFileProblemPayload;
  'append-line': AppendLinePayload;
  'new-sheet-requested': undefined;
  'quick-panel-shown': undefined;
  'update-status': UpdateStatus;
}

export type BackendEvent = keyof BackendEvents;
