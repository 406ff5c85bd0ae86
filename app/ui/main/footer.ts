// The main window's footer: the shown sheet's line count and the show/hide shortcut hint.
import { requiredElement } from '../editor/dom';
import { formatAccelerator } from '../shared';
import { lineCountText } from './sheet-names';

export function showLineCount(count: number): void {
  requiredElement('line-count').textContent = lineCountText(count);
}

// No shortcut, no hint.
export function showShortcutHint(shortcutShow: string): void {
  const hint = requiredElement('shortcut-hint');
  hint.hidden = shortcutShow === '';
  requiredElement('shortcut-kbd').textContent = shortcutShow === '' ? '' : formatAccelerator(shortcutShow);
}
