// The window-wide keys on each platform: Ctrl on windows and linux, ⌘ on mac, F1 and the
// settings key only off mac, and any Shift or Alt (or both Ctrl and Meta) makes nothing.
import { describe, expect, test } from 'vitest';
import type { Platform } from '../shared';
import { keyAction, type KeyPress } from './keys';

function press(key: string, held = ''): KeyPress {
  return {
    key,
    ctrlKey: held.includes('ctrl'),
    metaKey: held.includes('meta'),
    altKey: held.includes('alt'),
    shiftKey: held.includes('shift'),
  };
}

// key, modifiers held, then the action on windows, linux and mac.
const table: Array<[string, string, string | null, string | null, string | null]> = [
  ['n', 'ctrl', 'new-sheet', 'new-sheet', null],
  ['N', 'ctrl', 'new-sheet', 'new-sheet', null],
  ['n', 'meta', null, null, 'new-sheet'],
  ['N', 'meta', null, null, 'new-sheet'],
  ['f', 'ctrl', 'search', 'search', null],
  ['f', 'meta', null, null, 'search'],
  [',', 'ctrl', 'settings', 'settings', null],
  [',', 'meta', null, null, null],
  ['F1', '', 'cheatsheet', 'cheatsheet', null],
  ['F1', 'shift', null, null, null],
  ['F1', 'ctrl', null, null, null],
  ['N', 'ctrl shift', null, null, null],
  ['f', 'ctrl alt', null, null, null],
  ['F', 'ctrl shift', null, null, null],
  ['n', 'meta shift', null, null, null],
  ['n', 'ctrl meta', null, null, null],
  ['n', '', null, null, null],
  ['s', 'ctrl', null, null, null],
  ['Enter', 'ctrl', null, null, null],
];

describe.each([
  ['windows', 2],
  ['linux', 3],
  ['mac', 4],
] as Array<[Platform, 2 | 3 | 4]>)('on %s', (platform, column) => {
  test.each(table.map((row) => [row[0], row[1] || 'nothing', row[column]] as const))(
    '%j with %s held gives %j',
    (key, held, action) => {
      expect(keyAction(press(key, held === 'nothing' ? '' : held), platform)).toBe(action);
    },
  );
});
