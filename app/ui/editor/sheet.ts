// The sheet editor's state: every extension in its fixed order, and the four compartments
// through which the user's editor settings change live without rebuilding the state.
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { bracketMatching } from '@codemirror/language';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import {
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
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

// Typing goes in as the editor's own transaction, never as the browser's edit: WebKitGTK
// keeps an undo step for every edit it makes itself, in the web process and in the program,
// and lets none go for the life of the page, while the editor keeps its own undo history.
// About half of what the web process grew while typing was those steps. A composition (an
// input method, a dead key) is still the browser's, as the editor reads it that way.
const typedText = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (event.inputType !== 'insertText' || !event.data || event.isComposing || view.composing) return false;
    view.dispatch(view.state.replaceSelection(event.data), { userEvent: 'input.type', scrollIntoView: true });
    return true;
  },
});

const sheetKeymap = [...defaultKeymap, ...historyKeymap];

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
      typedText,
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
