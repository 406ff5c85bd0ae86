// The platform's words and key tests, on every platform; the build fixes which one applies.
import { describe, expect, test } from 'vitest';
import { acceleratorSeparator, formatAccelerator } from './accelerator';
import { isPlainEscape, type EscapeEvent } from './keys';
import {
  currentPlatform,
  fileManagerName,
  isPrimaryModifier,
  primaryModifierLabel,
  recycleBinName,
  type Platform,
} from './platform';
import { fallbackSettings } from './settings';

test('a build for Linux fixes the pages platform to linux', () => {
  expect(currentPlatform).toBe(process.env.PELLAN_TARGET_OS === 'Windows' ? 'windows' : 'linux');
});

describe.each<[Platform, string, string, string]>([
  ['windows', 'Ctrl', 'Recycle Bin', 'File Explorer'],
  ['linux', 'Ctrl', 'Trash', 'file manager'],
  ['mac', '⌘', 'Trash', 'Finder'],
])('on %s', (platform, modifier, bin, fileManager) => {
  test('names the primary modifier, the bin and the file manager', () => {
    expect([primaryModifierLabel(platform), recycleBinName(platform), fileManagerName(platform)]).toEqual([
      modifier,
      bin,
      fileManager,
    ]);
  });

  test('holding both Ctrl and Meta is never the primary modifier', () => {
    expect(isPrimaryModifier({ ctrlKey: true, metaKey: true }, platform)).toBe(false);
    expect(isPrimaryModifier({ ctrlKey: false, metaKey: false }, platform)).toBe(false);
  });
});

test.each<[Platform, boolean, boolean]>([
  ['windows', true, false],
  ['linux', true, false],
  ['mac', false, true],
])('on %s the primary modifier is Ctrl %s, Meta %s', (platform, ctrl, meta) => {
  expect(isPrimaryModifier({ ctrlKey: true, metaKey: false }, platform)).toBe(ctrl);
  expect(isPrimaryModifier({ ctrlKey: false, metaKey: true }, platform)).toBe(meta);
});

test('the fallback shortcuts on this build are the backend defaults', () => {
  expect([fallbackSettings.shortcutShow, fallbackSettings.shortcutQuick]).toEqual(
    currentPlatform === 'mac'
      ? ['Alt+Space', 'Alt+Shift+Space']
      : ['Control+Alt+Space', 'Control+Alt+Shift+Space'],
  );
  expect(Object.keys(fallbackSettings)).toHaveLength(24);
  expect(fallbackSettings).not.toHaveProperty('sheetsFolder');
});

describe('formatAccelerator', () => {
  test.each<[string | null | undefined, Platform, string]>([
    ['Control+Alt+Space', 'windows', 'Ctrl+Alt+Space'],
    ['Control+Alt+Shift+Space', 'windows', 'Ctrl+Alt+Shift+Space'],
    ['Control+Alt+Space', 'linux', 'Ctrl+Alt+Space'],
    ['Control+Alt+Space', 'mac', '⌃ ⌥ Space'],
    ['Alt+Shift+Space', 'mac', '⌥ ⇧ Space'],
    ['', 'windows', 'None'],
    [null, 'linux', 'None'],
    [undefined, 'mac', 'None'],
    ['Control+KeyK', 'windows', 'Ctrl+K'],
    ['Alt+Digit1', 'windows', 'Alt+Digit1'],
    ['Super+KeyK', 'windows', 'Win+K'],
    ['Super+KeyK', 'linux', 'Super+K'],
    ['Super+KeyK', 'mac', '⌘ K'],
    ['Command+Option+KeyK', 'mac', '⌘ ⌥ K'],
    ['Cmd+Ctrl+F5', 'linux', 'Super+Ctrl+F5'],
    ['CommandOrControl+KeyK', 'windows', 'Ctrl+K'],
    ['CmdOrCtrl+KeyK', 'linux', 'Ctrl+K'],
    ['CommandOrControl+KeyK', 'mac', '⌘ K'],
    // Parts match as written: the table has no lower-case names.
    ['ctrl+shift+k', 'windows', 'ctrl+shift+k'],
    ['F5', 'linux', 'F5'],
  ])('%s on %s reads %s', (text, platform, shown) => {
    expect(formatAccelerator(text, platform)).toBe(shown);
  });

  test('the separator is a plus sign, or a space on mac', () => {
    expect([acceleratorSeparator('windows'), acceleratorSeparator('linux'), acceleratorSeparator('mac')]).toEqual([
      '+',
      '+',
      ' ',
    ]);
  });
});

describe('isPlainEscape', () => {
  const escape: EscapeEvent = {
    key: 'Escape',
    keyCode: 27,
    isComposing: false,
    defaultPrevented: false,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
  };
  test.each<[string, Partial<EscapeEvent>, boolean]>([
    ['a bare Escape', {}, true],
    ['another key', { key: 'Enter', keyCode: 13 }, false],
    ['Escape while an input method composes', { isComposing: true }, false],
    ['the Escape that ended a composition', { keyCode: 229 }, false],
    ['Escape another handler already took', { defaultPrevented: true }, false],
    ['Shift+Escape', { shiftKey: true }, false],
    ['Ctrl+Escape', { ctrlKey: true }, false],
    ['Alt+Escape', { altKey: true }, false],
    ['Meta+Escape', { metaKey: true }, false],
  ])('%s', (_name, change, plain) => {
    expect(isPlainEscape({ ...escape, ...change })).toBe(plain);
  });
});
