// What the Calculation tab's preview shows for the results of its four expressions under
// the current copy settings. Pure.
import { copyText, type LineResult, type Settings } from '../shared';

export const calcExpressions: readonly string[] = ['1.5k + 19%', '1234567.891 / 3', '4 GB in KB', 'today + 2 weeks'];

// The row whose result the foot shows as the copy example.
const copyExampleRow = 2;

const emDash = '\u2014';

export interface CalcCell {
  text: string;
  title: string;
}

export interface CalcView {
  cells: CalcCell[];
  copied: string;
}

export function calcPreviewView(results: readonly LineResult[], settings: Pick<Settings, 'copyAs' | 'copyIncludesUnit'>): CalcView {
  const cells = calcExpressions.map((_, i): CalcCell => {
    const result = results[i];
    if (!result) return { text: '', title: '' };
    return { text: result.display ?? (result.kind === 'error' ? emDash : ''), title: result.error ?? '' };
  });
  const example = results[copyExampleRow];
  return { cells, copied: (example && copyText(example, settings)) ?? emDash };
}
