// What the shortcut recorder makes of a key press, and how it reads an accelerator text
// such as "Control+Alt+Space" back and shows it. Pure, so it is tested in node.
import { acceleratorSeparator, currentPlatform, formatAccelerator, type Platform } from '../shared';

export type Modifier = 'Control' | 'Alt' | 'Shift' | 'Super';
const modifierOrder: readonly Modifier[] = ['Control', 'Alt', 'Shift', 'Super'];

const namedKeys = [
  'Space', 'Enter', 'Tab', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown',
  'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Minus', 'Equal', 'BracketLeft', 'BracketRight',
  'Backslash', 'Semicolon', 'Quote', 'Backquote', 'Comma', 'Period', 'Slash', 'NumpadAdd',
  'NumpadSubtract', 'NumpadMultiply', 'NumpadDivide', 'NumpadDecimal', 'NumpadEnter', 'NumpadEqual',
] as const;
const namedKeySet: ReadonlySet<string> = new Set(namedKeys);
const functionKey = /^F([1-9]|1[0-9]|2[0-4])$/;
const patternedKey = /^(Key[A-Z]|Digit[0-9]|Numpad[0-9])$/;

export const modifierOnlyCodes: ReadonlySet<string> = new Set([
  'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight',
  'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight', 'CapsLock', 'Fn', 'FnLock',
]);

// Physical key codes, so a shortcut names the key's position, not the character it types.
export function isRecordableKey(code: string): boolean {
  return namedKeySet.has(code) || functionKey.test(code) || patternedKey.test(code);
}

export type KeyPress = Pick<KeyboardEvent, 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

export function modifiersOf(event: Omit<KeyPress, 'code'>): Modifier[] {
  const held: Record<Modifier, boolean> = {
    Control: event.ctrlKey,
    Alt: event.altKey,
    Shift: event.shiftKey,
    Super: event.metaKey,
  };
  return modifierOrder.filter((modifier) => held[modifier]);
}

// The modifier a modifier key stands for, by its code and, where a code is missing, its key.
const modifierKeys: ReadonlyMap<string, Modifier> = new Map([
  ['ControlLeft', 'Control'], ['ControlRight', 'Control'], ['Control', 'Control'],
  ['AltLeft', 'Alt'], ['AltRight', 'Alt'], ['Alt', 'Alt'],
  ['ShiftLeft', 'Shift'], ['ShiftRight', 'Shift'], ['Shift', 'Shift'],
  ['MetaLeft', 'Super'], ['MetaRight', 'Super'], ['OSLeft', 'Super'], ['OSRight', 'Super'],
  ['Meta', 'Super'], ['OS', 'Super'], ['Super', 'Super'],
]);

export type KeyRelease = KeyPress & Pick<KeyboardEvent, 'key'>;

// The modifiers still held after a key-up. Under X11 a modifier's own key-up still carries
// that modifier's flag, so the released one is dropped by its key.
export function modifiersAfterRelease(event: KeyRelease): Modifier[] {
  const released = modifierKeys.get(event.code) ?? modifierKeys.get(event.key);
  return modifiersOf(event).filter((modifier) => modifier !== released);
}

const aliases: ReadonlyMap<string, Modifier> = new Map([
  ['control', 'Control'], ['ctrl', 'Control'],
  ['alt', 'Alt'], ['option', 'Alt'],
  ['shift', 'Shift'],
  ['super', 'Super'], ['command', 'Super'], ['cmd', 'Super'], ['meta', 'Super'],
  ['commandorcontrol', 'Super'], ['cmdorctrl', 'Super'],
]);

export interface Accelerator {
  modifiers: Modifier[];
  key: string;
}

export function parseAccelerator(text: string): Accelerator | null {
  const parts = text
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part !== '');
  const held = new Set<Modifier>();
  let key: string | null = null;
  for (const part of parts) {
    const modifier = aliases.get(part.toLowerCase());
    if (modifier !== undefined) held.add(modifier);
    else if (key !== null) return null;
    else key = part;
  }
  if (key === null) return null;
  return { modifiers: modifierOrder.filter((modifier) => held.has(modifier)), key };
}

const keyLabels: Readonly<Record<string, string>> = {
  Space: 'Space', Enter: '↩', NumpadEnter: '⌤', Tab: '⇥', Backspace: '⌫', Delete: '⌦',
  Home: '↖', End: '↘', PageUp: '⇞', PageDown: '⇟',
  ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→',
  Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\', Semicolon: ';',
  Quote: "'", Backquote: '`', Comma: ',', Period: '.', Slash: '/',
  NumpadAdd: '+', NumpadSubtract: '-', NumpadMultiply: '*', NumpadDivide: '/', NumpadDecimal: '.', NumpadEqual: '=',
};

export function keyLabel(code: string): string {
  if (Object.hasOwn(keyLabels, code)) return keyLabels[code] as string;
  const single = /^(?:Key|Digit)(.)$/u.exec(code);
  if (single) return single[1] as string;
  const numpad = /^Numpad([0-9])$/.exec(code);
  if (numpad) return `Num ${numpad[1] as string}`;
  return code;
}

export function shortcutLabel(text: string, platform: Platform = currentPlatform): string {
  const parsed = parseAccelerator(text);
  if (!parsed) return formatAccelerator(text, platform);
  return [...parsed.modifiers.map((modifier) => formatAccelerator(modifier, platform)), keyLabel(parsed.key)].join(
    acceleratorSeparator(platform),
  );
}

export type KeyClass =
  | { type: 'cancel' }
  | { type: 'clear' }
  | { type: 'pending'; modifiers: Modifier[] }
  | { type: 'needs-modifier' }
  | { type: 'set'; accelerator: string };

export function classifyKey(event: KeyPress): KeyClass {
  const held = modifiersOf(event);
  const { code } = event;
  if (code === 'Escape') return { type: 'cancel' };
  if ((code === 'Backspace' || code === 'Delete') && held.length === 0) return { type: 'clear' };
  if (modifierOnlyCodes.has(code) || !isRecordableKey(code)) return { type: 'pending', modifiers: held };
  // A plain F-key is a shortcut of its own; any other key needs a modifier, Shift included.
  if (held.length === 0 && !functionKey.test(code)) return { type: 'needs-modifier' };
  return { type: 'set', accelerator: [...held, code].join('+') };
}

export function recordingPrompt(held: readonly Modifier[], platform: Platform = currentPlatform): string {
  if (held.length === 0) return 'Press keys…';
  return formatAccelerator(held.join('+'), platform) + acceleratorSeparator(platform) + '…';
}

export function needsModifierText(platform: Platform = currentPlatform): string {
  const modifiers = { windows: 'Ctrl, Alt, Shift, Win', linux: 'Ctrl, Alt, Shift, Super', mac: '⌘ ⌥ ⌃ ⇧' }[platform];
  return `Use at least one of ${modifiers}, or an F-key.`;
}
