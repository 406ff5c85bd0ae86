// Keys typed into a sheet that reach the page only after another sheet is shown. WebKit
// hands a click to the page ahead of the keys still queued before it, so a row clicked
// right after typing can be on screen before the last keys arrive; their keydown still
// carries the moment they were typed, and the edit is made on the sheet they were typed in.
import { EditorSelection, EditorState, findClusterBreak } from '@codemirror/state';

export type TypedKey = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>;

// The text a key types, for a key that types one: a single character, or Enter.
function typedText({ key, ctrlKey, metaKey, altKey }: TypedKey): string | null {
  if (ctrlKey || metaKey || altKey) return null;
  if (key === 'Enter') return '\n';
  return [...key].length === 1 ? key : null;
}

// Removes each selection, or the character before (or after) each cursor.
function deleteChar(state: EditorState, forward: boolean): EditorState {
  const edit = state.changeByRange((range) => {
    if (!range.empty) return { changes: { from: range.from, to: range.to }, range: EditorSelection.cursor(range.from) };
    const line = state.doc.lineAt(range.head);
    const at = range.head - line.from;
    let target: number;
    if (forward) target = at < line.length ? line.from + findClusterBreak(line.text, at, true) : Math.min(range.head + 1, state.doc.length);
    else target = at > 0 ? line.from + findClusterBreak(line.text, at, false) : Math.max(range.head - 1, 0);
    const from = Math.min(target, range.head);
    const to = Math.max(target, range.head);
    return { changes: { from, to }, range: EditorSelection.cursor(from) };
  });
  return state.update(edit, { userEvent: forward ? 'delete.forward' : 'delete.backward' }).state;
}

// The sheet's state after the key, or null for a key that edits no text (moving, a
// shortcut), which is left to whatever has the focus now.
export function applyTypedKey(state: EditorState, key: TypedKey): EditorState | null {
  const noModifier = !key.ctrlKey && !key.metaKey && !key.altKey;
  if (noModifier && (key.key === 'Backspace' || key.key === 'Delete')) return deleteChar(state, key.key === 'Delete');
  const text = typedText(key);
  if (text === null) return null;
  return state.update(state.replaceSelection(text), { userEvent: 'input.type', scrollIntoView: true }).state;
}
