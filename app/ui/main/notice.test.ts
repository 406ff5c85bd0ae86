// The notice stays 6000 ms after its latest text; a newer text replaces it and starts again.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { Notice } from './notice';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('a newer text replaces the shown one and restarts the time', () => {
  const element = { textContent: '', hidden: true } as HTMLElement;
  const notice = new Notice(element);
  notice.show('Couldn’t open that sheet: gone');
  vi.advanceTimersByTime(4000);
  notice.show('Couldn’t create a sheet: disk full');
  vi.advanceTimersByTime(5999);
  expect([element.textContent, element.hidden]).toEqual(['Couldn’t create a sheet: disk full', false]);
  vi.advanceTimersByTime(1);
  expect(element.hidden).toBe(true);
});
