// The row geometry of the sheet editor for a font size and a line spacing.
import type { LineSpacing } from '../shared/types';

export interface RowMetrics {
  rowHeight: number; // one unwrapped line
  lineHeight: number; // one row of text
  padTop: number;
  padBottom: number;
}

const rowFactor: Record<LineSpacing, number> = { compact: 1.55, comfortable: 2.15 };

// Halves round up; the sizes are positive, where Math.round does exactly that.
export function rowMetrics(fontSize: number, lineSpacing: LineSpacing): RowMetrics {
  const rowHeight = Math.round(fontSize * rowFactor[lineSpacing]);
  const lineHeight = Math.min(rowHeight, Math.round(fontSize * 1.5));
  const padTop = Math.floor((rowHeight - lineHeight) / 2);
  return { rowHeight, lineHeight, padTop, padBottom: rowHeight - lineHeight - padTop };
}
