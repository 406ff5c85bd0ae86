// The orders in which replies and failures come back, and what the tracker delivers.
import { Text } from '@codemirror/state';
import { expect, test } from 'vitest';
import { RequestTracker, sheetText } from './request-tracker';

// Each step: "start" (expects the id it returns), "settle n" (expects the payload or
// none), "fail n"; the payload of request n is "p" + n. Then the size left pending.
type Step = [step: string, expected?: number | string | null];

test.each<[string, Step[], number]>([
  ['a new tracker starts at 1', [['start', 1]], 1],
  ['the newer reply first: the older is dropped', [['start', 1], ['start', 2], ['settle 2', 'p2'], ['settle 1', null]], 0],
  ['replies in order are both delivered', [['start', 1], ['start', 2], ['settle 1', 'p1'], ['settle 2', 'p2']], 0],
  ['a failed newer request leaves the older deliverable', [['start', 1], ['start', 2], ['fail 2'], ['settle 1', 'p1']], 0],
  ['settling the newest clears every older one', [['start', 1], ['start', 2], ['start', 3], ['settle 3', 'p3']], 0],
  ['settling a middle one keeps the newer', [['start', 1], ['start', 2], ['start', 3], ['settle 2', 'p2']], 1],
  ['an unknown id is nothing', [['start', 1], ['settle 7', null]], 1],
  ['the same id twice is delivered once', [['start', 1], ['settle 1', 'p1'], ['settle 1', null]], 0],
  ['a failed request has no reply to deliver', [['start', 1], ['fail 1'], ['settle 1', null]], 0],
  ['ids are never reused', [['start', 1], ['settle 1', 'p1'], ['start', 2], ['settle 2', 'p2']], 0],
])('%s', (_name, steps, pending) => {
  const tracker = new RequestTracker<string>();
  let started = 0;
  for (const [step, expected] of steps) {
    const [op, id] = step.split(' ');
    if (op === 'start') expect(tracker.start(`p${++started}`)).toBe(expected);
    else if (op === 'settle') expect(tracker.settle(Number(id)) ?? null).toBe(expected);
    else tracker.fail(Number(id));
  }
  expect(tracker.size).toBe(pending);
});

test('update replaces every pending payload and nothing else', () => {
  const tracker = new RequestTracker<string>();
  tracker.update((payload) => payload + '!');
  expect(tracker.size).toBe(0);
  const first = tracker.start('a');
  const second = tracker.start('b');
  tracker.update((payload) => payload + '!');
  expect(tracker.settle(first)).toBe('a!');
  expect(tracker.settle(second)).toBe('b!');
});

// Past 32 lines a document is a tree of leaves; its text is the same joined either way.
test.each(['', 'one', 'a\n', '\n\n', '\n1 + 1\n\n', Array.from({ length: 3000 }, (_, i) => `${i} * 2`).join('\n') + '\n'])(
  'the text of a document of %#: its own, line breaks and empty lines kept',
  (text) => {
    const doc = Text.of(text.split('\n'));
    expect(sheetText(doc)).toBe(doc.toString());
    expect(sheetText(doc)).toBe(text);
  },
);
