// The built-in text is the engine's golden copy byte for byte, so the two never drift, and
// the comparison behind Reset treats both forms of line break alike.
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { cheatsheetText, sameText } from './text';

test('the built-in text equals the engine’s copy, 105 lines each ending in a line break', () => {
  const golden = readFileSync(new URL('../../../engine/testdata/cheatsheet.txt', import.meta.url), 'utf8');
  expect(cheatsheetText).toBe(golden);
  expect(cheatsheetText.split('\n')).toHaveLength(106);
  expect(cheatsheetText.endsWith('\n')).toBe(true);
});

test.each<[string, string, boolean]>([
  ['the text itself', cheatsheetText, true],
  ['the text with CRLF line breaks', cheatsheetText.replaceAll('\n', '\r\n'), true],
  ['one character more', `${cheatsheetText}x`, false],
  ['without its last line break', cheatsheetText.slice(0, -1), false],
  ['one space changed', cheatsheetText.replace('Coffee: 4.5 * 20     //', 'Coffee: 4.5 * 20    //'), false],
])('%s is the same text: %s', (_name, text, same) => {
  expect(sameText(text, cheatsheetText)).toBe(same);
});
