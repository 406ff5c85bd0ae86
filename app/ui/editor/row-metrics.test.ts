// Row geometry for every font size the backend accepts, in both spacings.
import { expect, test } from 'vitest';
import type { LineSpacing } from '../shared/types';
import { rowMetrics } from './row-metrics';

test.each<[number, LineSpacing, number, number, number, number]>([
  [13, 'compact', 20, 20, 0, 0],
  [14, 'compact', 22, 21, 0, 1],
  [15, 'compact', 23, 23, 0, 0],
  [16, 'compact', 25, 24, 0, 1],
  [18, 'compact', 28, 27, 0, 1],
  [13, 'comfortable', 28, 20, 4, 4],
  [14, 'comfortable', 30, 21, 4, 5],
  [15, 'comfortable', 32, 23, 4, 5],
  [16, 'comfortable', 34, 24, 5, 5],
  [18, 'comfortable', 39, 27, 6, 6],
])('%i px %s: row %i, line %i, padding %i above and %i below', (size, spacing, rowHeight, lineHeight, padTop, padBottom) => {
  expect(rowMetrics(size, spacing)).toEqual({ rowHeight, lineHeight, padTop, padBottom });
});
