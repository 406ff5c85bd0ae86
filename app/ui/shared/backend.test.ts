// Each operation reaches the backend command of its name with its named arguments, and
// failures come back exactly as the shell rejected them.
import { afterEach, expect, test, vi } from 'vitest';
import { commandApi, onEvent, unpackResults, type ShellBridge } from './backend';
import type { LineResult } from './types';

function installBridge(answer: (command: string, args: unknown) => Promise<unknown> = async () => null) {
  const calls: Array<[string, unknown]> = [];
  const handlers = new Map<string, (record: { event: string; payload: unknown }) => void>();
  const bridge: ShellBridge = {
    invoke: (command, args) => {
      calls.push([command, args]);
      return answer(command, args);
    },
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    writeClipboard: (text) => bridge.invoke('plugin:clipboard|write_text', { text }),
    closeWindow: () => bridge.invoke('plugin:window|close'),
    version: () => bridge.invoke('plugin:app|version'),
    homeDir: () => bridge.invoke('plugin:path|resolve_directory', { directory: 'home' }),
    onLeave: () => undefined,
    dragAttribute: 'data-pellan-drag-region',
  };
  vi.stubGlobal('window', { __PELLAN__: bridge });
  return { calls, handlers };
}

afterEach(() => vi.unstubAllGlobals());

const patch = { theme: 'dark' } as const;

test.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
  ['getSettings', () => commandApi.getSettings(), 'get_settings', {}],
  ['updateSettings', () => commandApi.updateSettings(patch), 'update_settings', { patch }],
  ['listSheets', () => commandApi.listSheets(), 'list_sheets', {}],
  ['initialSheet', () => commandApi.initialSheet(), 'initial_sheet', {}],
  ['currentSheet', () => commandApi.currentSheet(), 'current_sheet', {}],
  ['createSheet', () => commandApi.createSheet(), 'create_sheet', {}],
  ['renameSheet', () => commandApi.renameSheet('Untitled', 'Budget'), 'rename_sheet', { id: 'Untitled', name: 'Budget' }],
  ['deleteSheet', () => commandApi.deleteSheet('Budget'), 'delete_sheet', { id: 'Budget' }],
  ['openSheet', () => commandApi.openSheet('Budget'), 'open_sheet', { id: 'Budget' }],
  ['saveSheet', () => commandApi.saveSheet('Budget', '1 + 1\n'), 'save_sheet', { id: 'Budget', text: '1 + 1\n' }],
  ['evaluate with a sheet', () => commandApi.evaluate('2 kg', 'Budget'), 'evaluate', { src: '2 kg', sheetId: 'Budget' }],
  ['evaluate without a sheet', () => commandApi.evaluate('', null), 'evaluate', { src: '', sheetId: null }],
  ['chooseSheetsFolder', () => commandApi.chooseSheetsFolder(), 'choose_sheets_folder', {}],
  ['revealSheetsFolder', () => commandApi.revealSheetsFolder(), 'reveal_sheets_folder', {}],
  ['openSettings', () => commandApi.openSettings(), 'open_settings', {}],
  ['openCheatsheet', () => commandApi.openCheatsheet(), 'open_cheatsheet', {}],
  ['toggleMainWindow', () => commandApi.toggleMainWindow(), 'toggle_main_window', {}],
  ['hideQuickPanel', () => commandApi.hideQuickPanel(), 'hide_quick_panel', {}],
  ['quickAddToSheet', () => commandApi.quickAddToSheet('12 * 3'), 'quick_add_to_sheet', { line: '12 * 3' }],
  ['suspendShortcuts', () => commandApi.suspendShortcuts(true), 'suspend_shortcuts', { suspended: true }],
  ['shortcutReach', () => commandApi.shortcutReach(), 'shortcut_reach', {}],
  ['updateStatus', () => commandApi.updateStatus(), 'update_status', {}],
  ['checkForUpdates', () => commandApi.checkForUpdates(), 'check_for_updates', {}],
  ['installUpdate', () => commandApi.installUpdate(), 'install_update', {}],
  ['writeClipboard', () => commandApi.writeClipboard('4 GB'), 'plugin:clipboard|write_text', { text: '4 GB' }],
])('%s calls %s', async (_name, run, command, args) => {
  const { calls } = installBridge();
  await run();
  expect(calls).toEqual([[command, args]]);
});

test('a command answers with the backend value unchanged', async () => {
  installBridge(async () => ({ state: 'ready', version: '0.3.0' }));
  expect(await commandApi.updateStatus()).toEqual({ state: 'ready', version: '0.3.0' });
});

test('a failure rejects with the backend text unchanged', async () => {
  installBridge(async () => {
    throw 'There\'s no open sheet to add to';
  });
  await expect(commandApi.quickAddToSheet('1')).rejects.toBe("There's no open sheet to add to");
});

test('without the shell bridge a call rejects instead of throwing', async () => {
  vi.stubGlobal('window', {});
  const outcome = commandApi.getSettings();
  await expect(outcome).rejects.toThrow('bridge is missing');
});

test('an event handler gets the payload alone', async () => {
  const { handlers } = installBridge();
  const seen: unknown[] = [];
  const stop = await onEvent('append-line', (payload) => seen.push(payload));
  handlers.get('append-line')?.({ event: 'append-line', payload: { id: 'Budget', line: '2 + 2' } });
  expect(seen).toEqual([{ id: 'Budget', line: '2 + 2' }]);
  stop();
  expect(handlers.has('append-line')).toBe(false);
});

test('a packed evaluate reply unpacks to one result per line, lines alike sharing one object', async () => {
  const two: LineResult = { kind: 'value', display: '2', error: null, copy: { formatted: '2', plain: '2', unit: null } };
  const empty: LineResult = { kind: 'empty', display: null, error: null, copy: null };
  const { calls } = installBridge(async () => ({ results: [two, empty], lines: [0, 1, 0, 0] }));
  const lines = await commandApi.evaluatePacked('1+1\n\n1+1\n2', 'Budget');
  expect(calls).toEqual([['evaluate', { src: '1+1\n\n1+1\n2', sheetId: 'Budget', packed: true }]]);
  expect(lines).toEqual([two, empty, two, two]);
  expect(lines[3]).toBe(lines[0]);
  // The plain form, one result per line, stays as it is.
  const plain = [two, empty];
  expect(unpackResults(plain)).toBe(plain);
});

test('a numbered packed reply is the base of the next: only changed lines come, the others keep their objects', async () => {
  const result = (display: string): LineResult => ({ kind: 'value', display, error: null, copy: null });
  const [one, two, three] = [result('1'), result('2'), result('3')];
  const replies: unknown[] = [
    { rev: 7, results: [one, two], lines: [0, 1, 1] },
    // Line 1 changed, a line came; line 2 kept its result.
    { rev: 8, base: 7, count: 4, results: [three, one], changed: [1, 0, 3, 1] },
    // Shorter now, nothing else changed.
    { rev: 9, base: 8, count: 2, results: [], changed: [] },
    // Written against a reply the page no longer holds: asked again in full.
    { rev: 10, base: 2, count: 1, results: [two], changed: [0, 0] },
    { rev: 11, results: [three], lines: [0] },
  ];
  const { calls } = installBridge(async () => replies.shift());
  const first = await commandApi.evaluatePacked('a', 'Budget');
  expect(first).toEqual([one, two, two]);
  const second = await commandApi.evaluatePacked('b', 'Budget');
  expect(second).toEqual([one, three, two, one]);
  expect(second[0]).toBe(first[0]);
  expect(second[2]).toBe(first[2]);
  expect(await commandApi.evaluatePacked('c', 'Budget')).toEqual([one, three]);
  expect(await commandApi.evaluatePacked('d', null)).toEqual([three]);
  expect(calls.map(([, args]) => (args as { base?: number }).base)).toEqual([undefined, 7, 8, 9, undefined]);
});
