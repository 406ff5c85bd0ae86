// Only the last result of a reply counts, and only a value with a display text shows.
import { expect, test } from 'vitest';
import type { LineResult } from '../shared';
import { quickResult } from './result';

const value = (display: string | null): LineResult => ({ kind: 'value', display, error: null, copy: null });
const other = (kind: LineResult['kind']): LineResult => ({
  kind,
  display: null,
  error: kind === 'error' ? 'Can’t add GB and km' : null,
  copy: null,
});

test.each<[string, LineResult[], string]>([
  ['a value', [value('12')], 'value'],
  ['an error', [other('error')], 'error'],
  ['a comment', [other('comment')], 'none'],
  ['a header', [other('header')], 'none'],
  ['a blank line', [other('empty')], 'none'],
  ['a value without display', [value(null)], 'none'],
  ['a value with an empty display', [value('')], 'none'],
  ['an empty reply', [], 'none'],
  ['a value followed by a blank line counts as blank', [value('1'), other('empty')], 'none'],
  ['an error followed by a value counts as the value', [other('error'), value('2')], 'value'],
])('%s', (_name, results, state) => {
  expect(quickResult(results).state).toBe(state);
});

test('a value carries its display and the whole line result', () => {
  const line = value('Monday, 15 January 2024');
  expect(quickResult([line])).toEqual({ state: 'value', display: 'Monday, 15 January 2024', line });
});
