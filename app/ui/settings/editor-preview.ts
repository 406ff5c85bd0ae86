// The Editor tab's preview sample: its lines, their highlighted segments from the sheet
// editor's tokenizer, and the row height of each font size and spacing, the editor's own. Pure.
import { rowMetrics } from '../editor/row-metrics';
import { tokenizeLine, type TokenType } from '../editor/tokenizer';
import type { LineSpacing } from '../shared';

// The first line defines the variable that the second shown row uses, and is not shown.
export const previewSample: readonly string[] = [
  'drives = 4',
  '# Budget',
  'Drives: drives * 1.2k',
  'Enclosure: 2.1k',
  'sum',
  'prev - 10%   // Black Friday',
  'arrives = today + 9 days',
];

// The shown row drawn as the current line (1-based, as the row numbers read).
export const previewActiveRow = 5;

export type PreviewLetter = 'h' | 'l' | 'n' | 'u' | 'o' | 'k' | 'f' | 'c' | 'v';

const letters: Record<TokenType, PreviewLetter> = {
  header: 'h',
  label: 'l',
  number: 'n',
  unit: 'u',
  operator: 'o',
  keyword: 'k',
  builtin: 'f',
  function: 'f',
  comment: 'c',
  variable: 'v',
};

export function previewTokenClass(type: TokenType): PreviewLetter {
  return letters[type];
}

export interface Segment {
  text: string;
  letter: PreviewLetter | null; // null: plain text
}

// Every identifier word between tokens shows as a variable, as the editor shows them.
function splitWords(text: string, into: Segment[]): void {
  let last = 0;
  for (const match of text.matchAll(/[\p{L}_][\p{L}\p{N}_]*/gu)) {
    if (match.index > last) into.push({ text: text.slice(last, match.index), letter: null });
    into.push({ text: match[0], letter: 'v' });
    last = match.index + match[0].length;
  }
  if (last < text.length) into.push({ text: text.slice(last), letter: null });
}

export function previewSegments(line: string): Segment[] {
  const segments: Segment[] = [];
  let at = 0;
  for (const token of tokenizeLine(line, false)) {
    splitWords(line.slice(at, token.from), segments);
    segments.push({ text: line.slice(token.from, token.to), letter: previewTokenClass(token.type) });
    at = token.to;
  }
  splitWords(line.slice(at), segments);
  return segments;
}

// The sheet editor's own rows, so the preview is as tall as the sheet it stands for.
export function previewRowHeight(fontSize: number, lineSpacing: LineSpacing): number {
  return rowMetrics(fontSize, lineSpacing).rowHeight;
}
