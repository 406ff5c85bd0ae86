// The update status words and the boundaries of the relative times.
import { describe, expect, test } from 'vitest';
import { canCheckNow, relativeTime, restartQuestion, updateStatusText } from './update-status';
import type { UpdateState, UpdateStatus } from './types';

const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;
const day = 24 * hour;
const now = Date.UTC(2026, 11, 16, 12, 0, 0);

describe('relativeTime', () => {
  test.each<[string, number, string]>([
    ['no time', 0, 'just now'],
    ['just under one minute', minute - 1, 'just now'],
    ['exactly one minute', minute, '1 minute ago'],
    ['just under two minutes', 2 * minute - 1, '1 minute ago'],
    ['59 minutes 59 seconds', hour - second, '59 minutes ago'],
    ['exactly one hour', hour, '1 hour ago'],
    ['two hours', 2 * hour, '2 hours ago'],
    ['just under one day', day - 1, '23 hours ago'],
    ['exactly one day', day, 'yesterday'],
    ['just under two days', 2 * day - 1, 'yesterday'],
    ['exactly two days', 2 * day, '2 days ago'],
    ['a year', 365 * day, '365 days ago'],
    ['a time in the future', -5 * minute, 'just now'],
  ])('%s reads %s', (_name, elapsed, text) => {
    expect(relativeTime(now - elapsed, now)).toBe(text);
  });
});

describe('updateStatusText', () => {
  const status = (state: UpdateState, change: Partial<UpdateStatus> = {}): UpdateStatus => ({
    state,
    version: null,
    notes: null,
    error: null,
    checkedAt: null,
    ...change,
  });

  test.each<[string, UpdateStatus, string | null, boolean?]>([
    ['idle shows nothing', status('idle', { checkedAt: now }), null],
    ['checking', status('checking', { checkedAt: now - day }), 'Checking…'],
    ['up to date without a check time', status('up-to-date'), 'Pellan is up to date'],
    ['up to date with a check time', status('up-to-date', { checkedAt: now - 5 * minute }),
      'Pellan is up to date · checked 5 minutes ago'],
    ['up to date, checked in the future', status('up-to-date', { checkedAt: now + hour }),
      'Pellan is up to date · checked just now'],
    ['downloading a version', status('downloading', { version: '0.3.0' }), 'Downloading Pellan 0.3.0…'],
    ['downloading without version', status('downloading'), 'Downloading the update…'],
    ['downloading with an empty version', status('downloading', { version: '' }), 'Downloading the update…'],
    ['ready with a version', status('ready', { version: '0.3.0' }), 'Pellan 0.3.0 is ready', true],
    ['ready without version still asks for the restart', status('ready'), 'The update is ready', true],
    ['an error', status('error', { error: "Can't reach the update server" }),
      "Couldn’t check for updates: Can't reach the update server"],
    ['an error without text', status('error'), 'Couldn’t check for updates: something went wrong'],
  ])('%s', (_name, given, text, restart = false) => {
    expect(updateStatusText(given, now)).toEqual(text === null ? null : { text, restart });
  });
});

test('the restart question names the version, or the new version', () => {
  expect(restartQuestion('0.3.0')).toBe('Restart now to update to 0.3.0? Your sheets are saved first.');
  expect(restartQuestion(null)).toBe('Restart now to update to the new version? Your sheets are saved first.');
});

test.each<[UpdateState, boolean]>([
  ['idle', true],
  ['checking', false],
  ['up-to-date', true],
  ['downloading', false],
  ['ready', true],
  ['error', true],
])('a manual check in state %s may start: %s', (state, may) => {
  expect(canCheckNow(state)).toBe(may);
});
