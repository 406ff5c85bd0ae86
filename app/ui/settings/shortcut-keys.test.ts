// The recorder's reading of key presses and accelerator texts, and the labels it shows.
import { describe, expect, test } from 'vitest';
import type { Platform } from '../shared';
import {
  classifyKey,
  keyLabel,
  modifiersAfterRelease,
  needsModifierText,
  parseAccelerator,
  recordingPrompt,
  shortcutLabel,
  type KeyClass,
  type KeyPress,
} from './shortcut-keys';

// "Control+Alt+KeyK" style: the held modifiers and the physical code of the key.
function press(held: string, code: string): KeyPress {
  const has = (name: string) => held.split('+').includes(name);
  return { code, ctrlKey: has('Ctrl'), altKey: has('Alt'), shiftKey: has('Shift'), metaKey: has('Meta') };
}

describe('classifyKey', () => {
  test.each<[string, string, string, KeyClass]>([
    ['Escape cancels', '', 'Escape', { type: 'cancel' }],
    ['Escape cancels even with modifiers', 'Ctrl+Shift', 'Escape', { type: 'cancel' }],
    ['Delete alone removes the shortcut', '', 'Delete', { type: 'clear' }],
    ['Backspace alone removes the shortcut', '', 'Backspace', { type: 'clear' }],
    ['Delete with a modifier is a key', 'Ctrl', 'Delete', { type: 'set', accelerator: 'Control+Delete' }],
    ['a modifier alone waits, showing itself', 'Ctrl', 'ControlLeft', { type: 'pending', modifiers: ['Control'] }],
    ['modifiers are listed in canonical order', 'Meta+Shift+Alt', 'MetaLeft', { type: 'pending', modifiers: ['Alt', 'Shift', 'Super'] }],
    ['Caps Lock is never a key', '', 'CapsLock', { type: 'pending', modifiers: [] }],
    ['a key that cannot be recorded waits', 'Ctrl', 'IntlBackslash', { type: 'pending', modifiers: ['Control'] }],
    ['F25 does not exist as a recordable key', 'Ctrl', 'F25', { type: 'pending', modifiers: ['Control'] }],
    ['a letter alone needs a modifier', '', 'KeyK', { type: 'needs-modifier' }],
    ['Space alone needs a modifier', '', 'Space', { type: 'needs-modifier' }],
    ['an F-key alone is a shortcut', '', 'F5', { type: 'set', accelerator: 'F5' }],
    ['F24 alone is a shortcut', '', 'F24', { type: 'set', accelerator: 'F24' }],
    ['Ctrl+Alt+K', 'Alt+Ctrl', 'KeyK', { type: 'set', accelerator: 'Control+Alt+KeyK' }],
    ['Shift alone counts as a modifier', 'Shift', 'Digit1', { type: 'set', accelerator: 'Shift+Digit1' }],
    ['Ctrl+Tab is recorded', 'Ctrl', 'Tab', { type: 'set', accelerator: 'Control+Tab' }],
    ['the Windows key is Super', 'Meta', 'Numpad7', { type: 'set', accelerator: 'Super+Numpad7' }],
    ['all four modifiers', 'Ctrl+Alt+Shift+Meta', 'NumpadEnter', { type: 'set', accelerator: 'Control+Alt+Shift+Super+NumpadEnter' }],
  ])('%s', (_name, held, code, expected) => {
    expect(classifyKey(press(held, code))).toEqual(expected);
  });
});

describe('modifiersAfterRelease', () => {
  // As X11 reports them: a modifier's own key-up still carries that modifier's flag.
  test.each<[string, string, string, string, string[]]>([
    ['releasing Alt of Ctrl+Alt leaves Ctrl', 'Ctrl+Alt', 'AltLeft', 'Alt', ['Control']],
    ['releasing the right Alt too', 'Ctrl+Alt', 'AltRight', 'Alt', ['Control']],
    ['releasing the last modifier leaves none', 'Ctrl', 'ControlRight', 'Control', []],
    ['Shift pressed and released alone', 'Shift', 'ShiftLeft', 'Shift', []],
    ['the Super key by either of its codes', 'Ctrl+Meta', 'OSLeft', 'Meta', ['Control']],
    ['the Super key by its code', 'Alt+Meta', 'MetaRight', 'Meta', ['Alt']],
    ['by the key name when the code is missing', 'Ctrl+Shift', '', 'Shift', ['Control']],
    ['a browser that already cleared the flag', 'Ctrl', 'AltLeft', 'Alt', ['Control']],
    ['releasing a key keeps every modifier', 'Ctrl+Alt', 'KeyK', 'k', ['Control', 'Alt']],
    ['Caps Lock is no modifier of a shortcut', 'Shift', 'CapsLock', 'CapsLock', ['Shift']],
  ])('%s', (_name, held, code, key, expected) => {
    expect(modifiersAfterRelease({ ...press(held, code), key })).toEqual(expected);
  });
});

describe('parseAccelerator', () => {
  test.each<[string, ReturnType<typeof parseAccelerator>]>([
    ['Control+Alt+Space', { modifiers: ['Control', 'Alt'], key: 'Space' }],
    ['ctrl+shift+k', { modifiers: ['Control', 'Shift'], key: 'k' }],
    [' Shift + Control + KeyK ', { modifiers: ['Control', 'Shift'], key: 'KeyK' }],
    ['Option+Cmd+F1', { modifiers: ['Alt', 'Super'], key: 'F1' }],
    ['CommandOrControl+KeyK', { modifiers: ['Super'], key: 'KeyK' }],
    ['Meta+Meta+KeyA', { modifiers: ['Super'], key: 'KeyA' }],
    ['Control++KeyA', { modifiers: ['Control'], key: 'KeyA' }],
    ['F5', { modifiers: [], key: 'F5' }],
    ['', null],
    ['+', null],
    ['Control+Alt', null],
    ['Control+KeyA+KeyB', null],
  ])('%j', (text, expected) => {
    expect(parseAccelerator(text)).toEqual(expected);
  });
});

describe('keyLabel', () => {
  test.each([
    ['KeyK', 'K'],
    ['Digit1', '1'],
    ['Numpad5', 'Num 5'],
    ['Space', 'Space'],
    ['Enter', '↩'],
    ['NumpadEnter', '⌤'],
    ['Backslash', '\\'],
    ['Quote', "'"],
    ['Backquote', '`'],
    ['NumpadSubtract', '-'],
    ['F12', 'F12'],
    ['Insert', 'Insert'],
    ['k', 'k'],
    ['KeyAB', 'KeyAB'],
  ])('%s reads %s', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });
});

describe('shortcutLabel', () => {
  test.each<[string, Platform, string]>([
    ['Control+Alt+Space', 'windows', 'Ctrl+Alt+Space'],
    ['Control+Alt+Shift+Space', 'windows', 'Ctrl+Alt+Shift+Space'],
    ['Control+Shift+KeyK', 'windows', 'Ctrl+Shift+K'],
    ['Alt+Digit1', 'windows', 'Alt+1'],
    ['Control+Enter', 'windows', 'Ctrl+↩'],
    ['ctrl+shift+k', 'windows', 'Ctrl+Shift+k'],
    // The recorder reads the alias as Super; the display table alone would read Ctrl.
    ['CommandOrControl+KeyK', 'windows', 'Win+K'],
    ['Super+KeyK', 'linux', 'Super+K'],
    ['Control+Alt+Space', 'mac', '⌃ ⌥ Space'],
    ['', 'windows', 'None'],
    // Unparsable texts go through the plain display table.
    ['Control+KeyA+KeyB', 'windows', 'Ctrl+A+B'],
  ])('%j on %s reads %s', (text, platform, label) => {
    expect(shortcutLabel(text, platform)).toBe(label);
  });
});

describe('prompts', () => {
  test.each<[string[], Platform, string]>([
    [[], 'windows', 'Press keys…'],
    [['Control'], 'windows', 'Ctrl+…'],
    [['Control', 'Alt'], 'linux', 'Ctrl+Alt+…'],
    [['Super'], 'linux', 'Super+…'],
    [['Control', 'Alt'], 'mac', '⌃ ⌥ …'],
  ])('recordingPrompt(%j) on %s', (held, platform, prompt) => {
    expect(recordingPrompt(held as never, platform)).toBe(prompt);
  });

  test.each<[Platform, string]>([
    ['windows', 'Use at least one of Ctrl, Alt, Shift, Win, or an F-key.'],
    ['linux', 'Use at least one of Ctrl, Alt, Shift, Super, or an F-key.'],
    ['mac', 'Use at least one of ⌘ ⌥ ⌃ ⇧, or an F-key.'],
  ])('needsModifierText on %s', (platform, text) => {
    expect(needsModifierText(platform)).toBe(text);
  });
});
