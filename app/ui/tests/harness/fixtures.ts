// Backend records for page tests, whole as the backend sends them, with the changes a test asks for.
import type { LineResult, Settings, SheetEntry, UpdateStatus } from '../../shared/types';

// The backend's defaults on Linux, with a sheets folder under the fake home folder.
export function testSettings(change: Partial<Settings> = {}): Settings {
  return {
    openAtLogin: false,
    reopenLastSheet: true,
    showIn: 'both',
    shortcutShow: 'Control+Alt+Space',
    shortcutQuick: 'Control+Alt+Shift+Space',
    keepOnTop: false,
    hideOnBlur: false,
    checkUpdates: true,
    theme: 'system',
    font: 'jetbrains',
    fontSize: 14,
    lineSpacing: 'comfortable',
    syntaxHighlighting: true,
    lineNumbers: false,
    highlightCurrentLine: true,
    numberFormat: 'en',
    acceptBothSeparators: true,
    decimals: 6,
    kbBytes: 1000,
    dateFormat: 'long',
    copyAs: 'formatted',
    copyIncludesUnit: true,
    sheetsFolder: '/home/pellan/.local/share/app.pellan/sheets',
    globals: '',
    newSheetDateHeader: false,
    ...change,
  };
}

export function testSheet(id: string, change: Partial<SheetEntry> = {}): SheetEntry {
  return { id, name: id, lines: 1, modified: Date.UTC(2026, 0, 15, 9, 30), ...change };
}

export function testStatus(change: Partial<UpdateStatus> = {}): UpdateStatus {
  return { state: 'idle', version: null, notes: null, error: null, checkedAt: null, ...change };
}

export const valueLine = (display: string, formatted = display, plain = display, unit: string | null = null): LineResult => ({
  kind: 'value',
  display,
  error: null,
  copy: { formatted, plain, unit },
});

export const errorLine = (error: string): LineResult => ({ kind: 'error', display: null, error, copy: null });

export const emptyLine: LineResult = { kind: 'empty', display: null, error: null, copy: null };
