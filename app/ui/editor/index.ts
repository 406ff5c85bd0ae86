// The sheet editor module that the main window and the cheatsheet load: the editor state,
// its live settings, the results column, the request tracker, and a few page utilities.
// The pages take the editor component from here too, so that both share one instance.
import './editor.css';

export {
  createSheetState,
  applyEditorSettings,
  fontCompartment,
  lineNumbersCompartment,
  activeLineCompartment,
  plainTextCompartment,
  type EditorSettings,
  type SheetStateOptions,
} from './sheet';
export { rowMetrics, type RowMetrics } from './row-metrics';
export { sheetTheme } from './sheet-theme';
export { TokenHighlighter } from './highlighter';
export { setResults, ResultsField, ResultMarker, type ResultsReply, type ResultsValue } from './results';
export { ResultWidget, announce, type CopyResult } from './result-widget';
export { RequestTracker, sheetRequest, sheetText, followEdits, type SheetRequest } from './request-tracker';
export { tokenizeLine, type Token, type TokenType } from './tokenizer';
export { requiredElement, errorText, svgIcon, icons, type Icon } from './dom';
export { debounce, type Debounced } from '../shared/timing';

export { EditorView, type ViewUpdate } from '@codemirror/view';
export { Annotation, ChangeSet, EditorSelection, EditorState, Transaction, type Text } from '@codemirror/state';
