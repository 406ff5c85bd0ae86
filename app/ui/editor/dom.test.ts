// The text the main window shows for a failure, whatever was thrown.
import { expect, test } from 'vitest';
import { errorText } from './dom';

test.each<[string, unknown, string]>([
  ['an error object gives its message', new Error('disk full'), 'disk full'],
  ['a backend text is unchanged', "Couldn't save “Budget”: disk full", "Couldn't save “Budget”: disk full"],
  ['a number is converted', 42, '42'],
  ['null is converted', null, 'null'],
  ['another object is converted', { code: 5 }, '[object Object]'],
])('%s', (_name, failure, text) => {
  expect(errorText(failure)).toBe(text);
});
