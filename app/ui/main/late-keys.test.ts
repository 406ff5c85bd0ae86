// Keys that reach the page after a switch, applied to the sheet they were typed in.
import { EditorSelection, EditorState } from '@codemirror/state';
import { expect, test } from 'vitest';
import { applyTypedKey, type TypedKey } from './late-keys';

const plain = (key: string): TypedKey => ({ key, ctrlKey: false, metaKey: false, altKey: false });

// "|" marks the cursor, "[…]" a selection.
function stateOf(marked: string): EditorState {
  const from = marked.search(/[|[]/);
  const selected = marked[from] === '[';
  const to = selected ? marked.indexOf(']') - 1 : from;
  const doc = marked.replace(/[|[\]]/g, '');
  return EditorState.create({ doc, selection: EditorSelection.single(from, to) });
}

function marked(state: EditorState): string {
  const { head } = state.selection.main;
  const doc = state.doc.toString();
  return doc.slice(0, head) + '|' + doc.slice(head);
}

test.each<[string, string, TypedKey, string]>([
  ['a letter goes in at the cursor', 'rent 80|', plain('0'), 'rent 800|'],
  ['a letter replaces the selection', 'rent [800]', plain('9'), 'rent 9|'],
  ['a character beyond the basic plane', 'a|', plain('😀'), 'a😀|'],
  ['Enter breaks the line', 'a = 1|', plain('Enter'), 'a = 1\n|'],
  ['Backspace removes the character before', 'keepme|', plain('Backspace'), 'keepm|'],
  ['Backspace at a line start joins the lines', 'a\n|b', plain('Backspace'), 'a|b'],
  ['Backspace removes a whole pair beyond the basic plane', 'a😀|', plain('Backspace'), 'a|'],
  ['Backspace removes the selection', 'a[bc]d', plain('Backspace'), 'a|d'],
  ['Delete removes the character after', 'ke|epme', plain('Delete'), 'ke|pme'],
  ['Delete at a line end joins the lines', 'a|\nb', plain('Delete'), 'a|b'],
  ['Backspace at the very start changes nothing', '|a', plain('Backspace'), '|a'],
])('%s', (_name, before, key, after) => {
  const next = applyTypedKey(stateOf(before), key);
  expect(next && marked(next)).toBe(after);
});

test.each<[string, TypedKey]>([
  ['a shortcut', { key: 'n', ctrlKey: true, metaKey: false, altKey: false }],
  ['an Alt key', { key: 'f', ctrlKey: false, metaKey: false, altKey: true }],
  ['a moving key', plain('ArrowLeft')],
  ['Tab, which leaves the editor', plain('Tab')],
  ['a modifier alone', plain('Shift')],
])('%s edits no text', (_name, key) => {
  expect(applyTypedKey(stateOf('a|'), key)).toBeNull();
});
