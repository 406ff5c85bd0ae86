// The settings store's snapshot comparison, its refusals, and the texts failures become.
import { describe, expect, test } from 'vitest';
import type { Settings } from '../shared';
import { failureText, SettingsStore } from './store';

// The store only compares and hands on; a few keys stand for the whole record.
const settings = (change: Partial<Settings> = {}) => ({ theme: 'system', fontSize: 14, globals: '', ...change }) as Settings;

function watched(send: (patch: Partial<Settings>) => Promise<Settings>) {
  const store = new SettingsStore(settings(), send);
  const seen: Settings[] = [];
  store.subscribe((value) => seen.push(value));
  return { store, seen };
}

describe('SettingsStore', () => {
  test('a value equal to the current one notifies nobody; a different one notifies once', () => {
    const { store, seen } = watched(() => Promise.reject(new Error('unused')));
    store.set(settings());
    expect(seen).toEqual([]);
    store.set(settings({ theme: 'dark' }));
    store.set(settings({ theme: 'dark' }));
    expect(seen).toEqual([settings({ theme: 'dark' })]);
    expect(store.current()).toEqual(settings({ theme: 'dark' }));
  });

  test('the reply and the event of one change notify once', async () => {
    const { store, seen } = watched(async () => settings({ fontSize: 16 }));
    expect(await store.update({ fontSize: 16 })).toBeNull();
    store.set(settings({ fontSize: 16 }));
    expect(seen).toHaveLength(1);
  });

  test('a refusal notifies with the unchanged value and resolves with its text', async () => {
    const { store, seen } = watched(() => Promise.reject('fontSize must be one of [13, 14, 15, 16, 18], not 17'));
    expect(await store.update({ fontSize: 17 })).toBe('fontSize must be one of [13, 14, 15, 16, 18], not 17');
    expect(seen).toEqual([settings()]);
  });
});

test.each<[string, unknown, string]>([
  ['a backend sentence stays as it is', "Couldn't change Keep on Top: denied", "Couldn't change Keep on Top: denied"],
  ['an error object gives its message', new Error('the bridge is missing'), 'the bridge is missing'],
  ['an object with a message gives it', { message: 'refused' }, 'refused'],
  ['an empty text', '', 'Something went wrong.'],
  ['an error without message', new Error(''), 'Something went wrong.'],
  ['a number', 42, 'Something went wrong.'],
  ['nothing', undefined, 'Something went wrong.'],
])('failureText: %s', (_name, failure, text) => {
  expect(failureText(failure)).toBe(text);
});
