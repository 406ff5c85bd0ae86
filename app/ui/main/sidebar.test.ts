// Only the exact stored text "false" closes the sheet list at start.
import { expect, test } from 'vitest';
import { sidebarOpenFrom } from './sidebar';

test.each([
  ['false', false],
  ['true', true],
  [null, true],
  ['False', true],
  ['FALSE', true],
  ['0', true],
  ['', true],
])('stored %j opens it: %j', (stored, open) => {
  expect(sidebarOpenFrom(stored)).toBe(open);
});
