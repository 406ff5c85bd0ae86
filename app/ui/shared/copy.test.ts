// The clipboard text of a result under every combination of the two copy settings.
import { expect, test } from 'vitest';
import { copyText } from './copy';
import type { CopyAs, LineResult } from './types';

const value = (display: string, formatted: string, plain: string, unit: string | null): LineResult => ({
  kind: 'value',
  display,
  error: null,
  copy: { formatted, plain, unit },
});

const percent = value('12.5%', '12.5', '12.5', '%');
const quantity = value('1,234.5 GB', '1,234.5', '1234.5', 'GB');
const bare = value('1,234,567', '1,234,567', '1234567', null);
const date: LineResult = { kind: 'value', display: 'Monday, 15 January 2024', error: null, copy: null };
const failed: LineResult = { kind: 'error', display: null, error: 'Unknown word “x”', copy: null };
const header: LineResult = { kind: 'header', display: null, error: null, copy: null };

test.each<[string, LineResult, CopyAs, boolean, string | null]>([
  ['a percentage with its unit has no space before the sign', percent, 'formatted', true, '12.5%'],
  ['a percentage without its unit is the bare number', percent, 'formatted', false, '12.5'],
  ['a quantity with its unit has one space', quantity, 'formatted', true, '1,234.5 GB'],
  ['a plain quantity drops the group separators', quantity, 'plain', true, '1234.5 GB'],
  ['a plain quantity without its unit', quantity, 'plain', false, '1234.5'],
  ['a formatted quantity without its unit', quantity, 'formatted', false, '1,234.5'],
  ['a number without unit, formatted', bare, 'formatted', true, '1,234,567'],
  ['a number without unit, plain', bare, 'plain', true, '1234567'],
  ['a result without copy value copies its display', date, 'plain', false, 'Monday, 15 January 2024'],
  ['an error line copies nothing', failed, 'formatted', true, null],
  ['a header copies nothing', header, 'formatted', true, null],
])('%s', (_name, result, copyAs, copyIncludesUnit, copied) => {
  expect(copyText(result, { copyAs, copyIncludesUnit })).toBe(copied);
});
