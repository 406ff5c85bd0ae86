// The Escape that closes the cheatsheet and the settings window: only one that nothing else
// has claimed, neither an input method nor the editor nor a control.
export type EscapeEvent = Pick<
  KeyboardEvent,
  'key' | 'keyCode' | 'isComposing' | 'defaultPrevented' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'
>;

// WebKit ends a composition before the keydown that ended it, which then carries only
// the input method's key code 229.
const compositionKeyCode = 229;

export function isPlainEscape(event: EscapeEvent): boolean {
  return (
    event.key === 'Escape' &&
    !event.isComposing &&
    event.keyCode !== compositionKeyCode &&
    !event.defaultPrevented &&
    !event.metaKey &&
    !event.ctrlKey &&
    !event.altKey &&
    !event.shiftKey
  );
}
