// The Calculation preview's cells and copy example for the results it may receive.
import { expect, test } from 'vitest';
import type { CopyAs, LineResult } from '../shared';
import { calcPreviewView, type CalcView } from './calc-preview';

const value = (display: string, formatted: string, plain: string, unit: string | null): LineResult => ({
  kind: 'value',
  display,
  error: null,
  copy: { formatted, plain, unit },
});
const failed = (error: string): LineResult => ({ kind: 'error', display: null, error, copy: null });
const date: LineResult = { kind: 'value', display: 'Tue, 29 Dec 2026', error: null, copy: null };
const comment: LineResult = { kind: 'comment', display: null, error: null, copy: null };

const sum = value('1,785', '1,785', '1785', null);
const third = value('411,522.630333', '411,522.630333', '411522.630333', null);
const gb = value('4,000,000 KB', '4,000,000', '4000000', 'KB');
const all = [sum, third, gb, date];
const cells = (...texts: string[]) => texts.map((text) => ({ text, title: '' }));

test.each<[string, LineResult[], CopyAs, boolean, CalcView]>([
  ['before any reply the cells are empty and the copy text a dash', [], 'formatted', true, { cells: cells('', '', '', ''), copied: '—' }],
  ['the copy example is the third result, formatted with its unit', all, 'formatted', true, {
    cells: cells('1,785', '411,522.630333', '4,000,000 KB', 'Tue, 29 Dec 2026'),
    copied: '4,000,000 KB',
  }],
  ['plain without the unit', all, 'plain', false, {
    cells: cells('1,785', '411,522.630333', '4,000,000 KB', 'Tue, 29 Dec 2026'),
    copied: '4000000',
  }],
  ['a failed expression shows an em dash with the error as its tooltip', [sum, failed('Unknown unit “KB”'), failed('x'), date], 'formatted', true, {
    cells: [
      { text: '1,785', title: '' },
      { text: '—', title: 'Unknown unit “KB”' },
      { text: '—', title: 'x' },
      { text: 'Tue, 29 Dec 2026', title: '' },
    ],
    copied: '—',
  }],
  ['a third line with nothing to show copies a dash, and shows nothing', [sum, third, comment], 'formatted', true, {
    cells: cells('1,785', '411,522.630333', '', ''),
    copied: '—',
  }],
])('%s', (_name, results, copyAs, copyIncludesUnit, view) => {
  expect(calcPreviewView(results, { copyAs, copyIncludesUnit })).toEqual(view);
});

test('the dash is U+2014', () => {
  expect(calcPreviewView([], { copyAs: 'plain', copyIncludesUnit: true }).copied.codePointAt(0)).toBe(0x2014);
});
