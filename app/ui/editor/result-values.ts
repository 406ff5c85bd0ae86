// Rules over the results of one `evaluate` reply: when two are the same, which get a cell
// in the results column, and how wide the column is for the results shown.
import type { CopyValue, LineResult } from '../shared/types';

export function sameCopyValue(a: CopyValue | null, b: CopyValue | null): boolean {
  if (a === b) return true;
  return a !== null && b !== null && a.formatted === b.formatted && a.plain === b.plain && a.unit === b.unit;
}

export function sameResult(a: LineResult, b: LineResult): boolean {
  return a.kind === b.kind && a.display === b.display && a.error === b.error && sameCopyValue(a.copy, b.copy);
}

export function hasResultCell(result: LineResult): boolean {
  return result.kind === 'error' || (result.kind === 'value' && typeof result.display === 'string' && result.display !== '');
}

// A character outside the basic plane is two UTF-16 units but one character wide.
function codePoints(text: string): number {
  let count = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xdc00 && unit <= 0xdfff && i > 0) {
      const before = text.charCodeAt(i - 1);
      if (before >= 0xd800 && before <= 0xdbff) count -= 1;
    }
  }
  return count;
}

// The characters a result's cell needs: an error's button counts as one.
export function resultWidth(result: LineResult): number {
  return result.kind === 'error' ? 1 : codePoints(result.display ?? '');
}

// The widest result rounded up to a multiple of 4, at least 8.
export function columnWidthCh(widest: number): number {
  return Math.max(8, Math.ceil(widest / 4) * 4);
}

// In ch, for the results shown.
export function resultsWidthCh(results: Iterable<LineResult>): number {
  let widest = 0;
  for (const result of results) if (hasResultCell(result)) widest = Math.max(widest, resultWidth(result));
  return columnWidthCh(widest);
}

// At least 200px, but never more than 40 % of the window, which wins when the two conflict.
export function resultsWidthValue(ch: number): string {
  return `min(max(200px, calc(${ch}ch + 52px)), 40vw)`;
}
