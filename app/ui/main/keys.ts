// The main window's four window-wide keys: which action a key press asks for on each
// platform, and the document listener that carries it out.
import { currentPlatform, isPrimaryModifier, type Platform } from '../shared';

export type KeyAction = 'new-sheet' | 'search' | 'settings' | 'cheatsheet';

export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

export function keyAction(event: KeyPress, platform: Platform = currentPlatform): KeyAction | null {
  const anyModifier = event.metaKey || event.ctrlKey || event.altKey || event.shiftKey;
  if (platform !== 'mac' && event.key === 'F1' && !anyModifier) return 'cheatsheet';
  if (!isPrimaryModifier(event, platform) || event.altKey || event.shiftKey) return null;
  switch (event.key.toLowerCase()) {
    case 'n':
      return 'new-sheet';
    case 'f':
      return 'search';
    case ',':
      return platform === 'mac' ? null : 'settings';
    default:
      return null;
  }
}

export type KeyActions = Record<KeyAction, () => void>;

// Runs after the focused component has seen the key, wherever the focus is. Returns the
// function that removes the listener.
export function listenForKeys(actions: KeyActions, target: Document = document): () => void {
  const listener = (event: KeyboardEvent) => {
    const action = keyAction(event);
    if (action === null) return;
    // The web view's own use of these keys never applies, not even on a repeat.
    event.preventDefault();
    // A held Ctrl+N makes one sheet; only the search is worth doing again.
    if (event.repeat && action !== 'search') return;
    actions[action]();
  };
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
