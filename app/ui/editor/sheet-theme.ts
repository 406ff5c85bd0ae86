// The fixed styles of the sheet editor: the results band at its right edge with a one-pixel
// divider, row padding from the row metrics, and text kept clear of the column.
import { EditorView } from '@codemirror/view';

const column = 'var(--pellan-results-width)';
const divider = 'calc(var(--pellan-results-width) + 1px)';

// From the right edge: the column band, the one-pixel divider, then the text area.
const fromRight = (band: string, edge: string, text: string) =>
  `linear-gradient(to left, ${band} 0 ${column}, ${edge} ${column} ${divider}, ${text} ${divider})`;

export const sheetTheme = EditorView.theme({
  '&': { height: '100%', color: 'var(--ink)', backgroundColor: 'var(--bg)' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: 'inherit',
    lineHeight: 'var(--text-lh)',
    background: fromRight('var(--result-col)', 'var(--divider)', 'var(--bg)'),
    // Its size comes from the window, never from its lines, so a key's layout stops here.
    // Without it, a key laid out the page from its root down, through every flex box around
    // the editor: about a quarter of a key's work at 300 lines.
    contain: 'size layout',
  },
  '.cm-content': { padding: '18px 0', caretColor: 'var(--accent)' },
  '.cm-line': {
    position: 'relative',
    padding: `var(--row-pad-top) calc(${divider} + 24px) var(--row-pad-bottom) 24px`,
  },
  '.cm-activeLine': {
    background: fromRight('var(--active-line)', 'transparent', 'var(--active-line)'),
  },
  '.cm-gutters': { backgroundColor: 'var(--bg)', color: 'var(--muted)', border: 'none' },
  '.cm-lineNumbers .cm-gutterElement': {
    padding: 'var(--row-pad-top) 0 0 16px',
    minWidth: '2ch',
    fontSize: '0.85em',
    fontVariantNumeric: 'tabular-nums',
  },
  '.cm-activeLineGutter': { backgroundColor: 'var(--active-line)', color: 'var(--ink)' },
  // The component's own bracket colours apply when focused, so both cases are set.
  '.cm-matchingBracket': { backgroundColor: 'var(--sel-bg)', color: 'inherit' },
  '&.cm-focused .cm-matchingBracket': { backgroundColor: 'var(--sel-bg)', color: 'inherit' },
  '.cm-nonmatchingBracket': { backgroundColor: 'transparent', color: 'inherit' },
  '&.cm-focused .cm-nonmatchingBracket': { backgroundColor: 'transparent', color: 'inherit' },
});
