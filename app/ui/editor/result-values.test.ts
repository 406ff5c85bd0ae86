// Which results get a cell, when two results are the same, and the column's width.
import { expect, test } from 'vitest';
import type { LineResult } from '../shared/types';
import { hasResultCell, resultsWidthCh, resultsWidthValue, sameResult } from './result-values';

const value = (display: string | null, unit: string | null = null): LineResult => ({
  kind: 'value',
  display,
  error: null,
  copy: display === null ? null : { formatted: display, plain: display, unit },
});
const error = (text: string | null): LineResult => ({ kind: 'error', display: null, error: text, copy: null });
const other = (kind: 'empty' | 'header' | 'comment'): LineResult => ({ kind, display: null, error: null, copy: null });

test.each<[string, LineResult, boolean]>([
  ['a value with display text', value('42'), true],
  ['a value with an empty display', value(''), false],
  ['a value without display', value(null), false],
  ['an error with its message', error('Unknown word “x”'), true],
  ['an error without message', error(null), true],
  ['an empty line', other('empty'), false],
  ['a header', other('header'), false],
  ['a comment', other('comment'), false],
])('%s has a cell: %s', (_name, result, cell) => {
  expect(hasResultCell(result)).toBe(cell);
});

test.each<[string, LineResult, LineResult, boolean]>([
  ['equal values', value('4 GB', 'GB'), value('4 GB', 'GB'), true],
  ['another display', value('4 GB', 'GB'), value('5 GB', 'GB'), false],
  ['the same display with another unit to copy', value('4 GB', 'GB'), value('4 GB', null), false],
  ['a copy value against none', value('4'), { ...value('4'), copy: null }, false],
  ['two dates without copy values', { ...value('today'), copy: null }, { ...value('today'), copy: null }, true],
  ['errors with other messages', error('a'), error('b'), false],
  ['a value against an error', value('1'), error('1'), false],
])('%s: same %s', (_name, a, b, same) => {
  expect(sameResult(a, b)).toBe(same);
});

test.each<[string, LineResult[], number]>([
  ['no results', [], 8],
  ['only errors', [error('a'), error(null)], 8],
  ['a display of 8 characters', [value('12345678')], 8],
  ['a display of 9 characters', [value('123456789')], 12],
  ['a longest display of 13 characters', [value('1'), value('1,234,567.891'), error('x')], 16],
  ['characters outside the basic plane count once', [value('𝟙𝟚𝟛𝟜𝟝𝟞𝟟𝟠𝟡')], 12],
  ['lines without a cell do not count', [{ ...other('comment'), display: '1234567890123' }], 8],
])('%s: %i ch', (_name, results, ch) => {
  expect(resultsWidthCh(results)).toBe(ch);
});

test('the width value keeps at least 200px and at most 40 % of the window', () => {
  expect(resultsWidthValue(16)).toBe('min(max(200px, calc(16ch + 52px)), 40vw)');
});
