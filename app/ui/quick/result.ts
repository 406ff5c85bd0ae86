// What the quick panel makes of one `evaluate` reply: a value it shows and can act on, or
// nothing. It never tells why a line has no result.
import type { LineResult } from '../shared';

export type QuickResult =
  | { state: 'value'; display: string; line: LineResult }
  | { state: 'error' }
  | { state: 'none' };

export const noResult: QuickResult = Object.freeze({ state: 'none' });

// The input is one line, so the last result is normally the only one.
export function quickResult(results: readonly LineResult[]): QuickResult {
  const last = results.at(-1);
  if (!last) return noResult;
  if (last.kind === 'error') return { state: 'error' };
  if (last.kind === 'value' && last.display !== null && last.display !== '') {
    return { state: 'value', display: last.display, line: last };
  }
  return noResult;
}
