// The sheet editor's state: every extension in its fixed order, and the four compartments
// through which the user's editor settings change live without rebuilding the state.
import { defaultKeymap, deleteCharBackward, history, historyKeymap } from '@codemirror/commands';
import { bracketMatching } from '@codemirror/language';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import {
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  type KeyBinding,
  lineNumbers,
} from '@codemirror/view';
import { fontStack } from '../shared/theme';
import type { Settings } from '../shared/types';
import { TokenHighlighter } from './highlighter';
import { ResultsField } from './results';
import type { CopyResult } from './result-widget';
import { rowMetrics } from './row-metrics';
import { sheetTheme } from './sheet-theme';

// The only keys of the settings this editor reads.
export type EditorSettings = Pick<
  Settings,
  'font' | 'fontSize' | 'lineSpacing' | 'lineNumbers' | 'highlightCurrentLine' | 'syntaxHighlighting'
>;

export const fontCompartment = new Compartment();
export const lineNumbersCompartment = new Compartment();
export const activeLineCompartment = new Compartment();
export const plainTextCompartment = new Compartment();

// One theme per font, size and spacing, so that unchanged settings reuse their extension.
const fontExtensions = new Map<string, Extension>();

function fontExtension({ font, fontSize, lineSpacing }: EditorSettings): Extension {
  const key = `${font}|${fontSize}|${lineSpacing}`;
  let extension = fontExtensions.get(key);
  if (!extension) {
    const family = fontStack(font);
    const row = rowMetrics(fontSize, lineSpacing);
    extension = [
      EditorView.theme({ '&': { ...(family === undefined ? {} : { fontFamily: family }), fontSize: `${fontSize}px` } }),
      EditorView.editorAttributes.of({
        style: [
          `--row-h: ${row.rowHeight}px`,
          `--text-lh: ${row.lineHeight}px`,
          `--row-pad-top: ${row.padTop}px`,
          `--row-pad-bottom: ${row.padBottom}px`,
        ].join('; '),
      }),
    ];
    fontExtensions.set(key, extension);
  }
  return extension;
}

// Without numbers there is no gutter, so no gutter-side current-line mark either.
function lineNumbersExtension(settings: EditorSettings): Extension {
  if (!settings.lineNumbers) return [];
  return settings.highlightCurrentLine ? [lineNumbers(), highlightActiveLineGutter()] : lineNumbers();
}

const activeLine = highlightActiveLine();
const plainText = EditorView.editorAttributes.of({ class: 'pellan-plain' });

// A plain character typed goes into the page's text the browser's own way, which the editor
// then reads; the editor's own way (a transaction, its text written back and the selection
// set again) costs WebKit a layout more each time. So a Backspace that deletes one plain
// character, as the editor's command would, is left to the browser likewise; every other
// Backspace (a selection, a line start, after a space, where the command deletes a whole
// indentation unit, or next to a character that is not plain ASCII) runs the command.
const plainCharacter = /^[!-~]$/;

function plainBackspace(view: EditorView): boolean {
  const { ranges, main } = view.state.selection;
  if (ranges.length !== 1 || !main.empty || !view.hasFocus || view.composing) return false;
  const line = view.state.doc.lineAt(main.head);
  const at = main.head - line.from;
  const next = line.text[at];
  return at > 0 && plainCharacter.test(line.text[at - 1] ?? '') && (next === undefined || next === ' ' || plainCharacter.test(next));
}

const backspace: KeyBinding = {
  key: 'Backspace',
  run: (view) => !plainBackspace(view) && deleteCharBackward(view),
  shift: deleteCharBackward,
};
const sheetKeymap = [...defaultKeymap.map((binding) => (binding.key === 'Backspace' ? backspace : binding)), ...historyKeymap];

export interface SheetStateOptions {
  doc: string;
  settings: EditorSettings;
  copy: CopyResult;
  extensions?: readonly Extension[];
}

export function createSheetState({ doc, settings, copy, extensions = [] }: SheetStateOptions): EditorState {
  return EditorState.create({
    doc,
    extensions: [
      history(),
      // No Tab binding (Tab leaves the editor) and no search keys (Ctrl+F is the page's).
      keymap.of(sheetKeymap),
      bracketMatching(),
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({
        spellcheck: 'false',
        autocorrect: 'off',
        autocapitalize: 'off',
        'aria-label': 'Sheet',
      }),
      TokenHighlighter,
      ResultsField(copy),
      sheetTheme,
      fontCompartment.of(fontExtension(settings)),
      lineNumbersCompartment.of(lineNumbersExtension(settings)),
      activeLineCompartment.of(settings.highlightCurrentLine ? activeLine : []),
      plainTextCompartment.of(settings.syntaxHighlighting ? [] : plainText),
      extensions,
    ],
  });
}

// Text, selection, undo history and results stay as they are.
export function applyEditorSettings(view: EditorView, settings: EditorSettings): void {
  view.dispatch({
    effects: [
      fontCompartment.reconfigure(fontExtension(settings)),
      lineNumbersCompartment.reconfigure(lineNumbersExtension(settings)),
      activeLineCompartment.reconfigure(settings.highlightCurrentLine ? activeLine : []),
      plainTextCompartment.reconfigure(settings.syntaxHighlighting ? [] : plainText),
    ],
  });
}
