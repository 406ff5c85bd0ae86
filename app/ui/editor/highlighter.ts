// Token marks on the lines the editor draws; lines out of view carry none, so an edit
// costs one tokenizing pass over the visible lines.
import { RangeSetBuilder, type Text } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { tokenizeLine, type TokenType } from './tokenizer';

const tokenTypes: readonly TokenType[] = [
  'number',
  'unit',
  'keyword',
  'builtin',
  'function',
  'operator',
  'comment',
  'header',
  'label',
  'variable',
];

const marks = Object.fromEntries(tokenTypes.map((type) => [type, Decoration.mark({ class: `tok-${type}` })])) as Record<
  TokenType,
  Decoration
>;

// Each line once, also when two ranges touch it.
export function tokenMarks(doc: Text, ranges: ReadonlyArray<{ from: number; to: number }>): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  let lastLine = 0;
  for (const range of ranges) {
    for (let pos = range.from; pos <= range.to; ) {
      const line = doc.lineAt(pos);
      if (line.number > lastLine) {
        lastLine = line.number;
        for (const token of tokenizeLine(line.text, true)) {
          builder.add(line.from + token.from, line.from + token.to, marks[token.type]);
        }
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export const TokenHighlighter = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;

    constructor(view: EditorView) {
      this.decorations = tokenMarks(view.state.doc, view.visibleRanges);
    }

    // Selection and focus changes keep the marks.
    update(update: ViewUpdate): void {
      if (update.docChanged || update.viewportChanged) {
        this.decorations = tokenMarks(update.state.doc, update.view.visibleRanges);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
