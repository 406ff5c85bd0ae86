// The debounce on fake timers, and the latest-only guard with replies in any order.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { debounce, latestOnly } from './timing';

describe('debounce', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('the delay runs from the moment a call stands for, unless that is ahead or longer ago than the delay', () => {
    for (const [before, due] of [
      [12, 18],
      [0, 30],
      [-5, 30],
      [30, 30],
      [45, 30],
    ] as const) {
      const run = vi.fn();
      const evaluate = debounce(run, 30, () => performance.now() - before);
      evaluate();
      vi.advanceTimersByTime(due - 1);
      expect(run, `${before} ms before`).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(run, `${before} ms before`).toHaveBeenCalledOnce();
    }
  });

  test('a burst of calls runs once, one delay after the last, with the last arguments', () => {
    const run = vi.fn();
    const evaluate = debounce(run, 30);
    evaluate('a');
    vi.advanceTimersByTime(20);
    evaluate('ab');
    vi.advanceTimersByTime(20);
    evaluate('abc');
    vi.advanceTimersByTime(29);
    expect(run).not.toHaveBeenCalled();
    expect(evaluate.pending).toBe(true);
    vi.advanceTimersByTime(1);
    expect(run.mock.calls).toEqual([['abc']]);
    expect(evaluate.pending).toBe(false);
  });

  test('flush runs a pending call at once and only once', () => {
    const run = vi.fn();
    const save = debounce(run, 500);
    save('text');
    save.flush();
    expect(run.mock.calls).toEqual([['text']]);
    expect(save.pending).toBe(false);
    vi.advanceTimersByTime(1000);
    save.flush();
    expect(run).toHaveBeenCalledTimes(1);
  });

  test('flush with nothing pending does not run', () => {
    const run = vi.fn();
    debounce(run, 30).flush();
    expect(run).not.toHaveBeenCalled();
  });

  test('cancel drops the call, and the end of the delay runs nothing', () => {
    const run = vi.fn();
    const save = debounce(run, 500);
    save('text');
    save.cancel();
    expect(save.pending).toBe(false);
    vi.advanceTimersByTime(1000);
    save.flush();
    expect(run).not.toHaveBeenCalled();
  });

  test('the function may call the debounce again while it runs', () => {
    const seen: boolean[] = [];
    const retry = debounce(() => {
      seen.push(retry.pending);
      if (seen.length < 2) retry();
    }, 5000);
    retry();
    vi.advanceTimersByTime(5000);
    expect(retry.pending).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(seen).toEqual([false, false]);
  });
});

describe('latestOnly', () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (failure: unknown) => void;
    const promise = new Promise<T>((yes, no) => {
      resolve = yes;
      reject = no;
    });
    return { promise, resolve, reject };
  }

  test('when the first request answers last, only the second value is delivered', async () => {
    const guard = latestOnly();
    const first = deferred<string>();
    const second = deferred<string>();
    const firstOut = guard(first.promise);
    const secondOut = guard(second.promise);
    second.resolve('second');
    expect(await secondOut).toBe('second');
    first.resolve('first');
    expect(await firstOut).toBeUndefined();
  });

  test('a stale failure is swallowed, the latest failure is delivered', async () => {
    const guard = latestOnly();
    const first = deferred<string>();
    const second = deferred<string>();
    const firstOut = guard(first.promise);
    const secondOut = guard(second.promise);
    first.reject('stale failure');
    second.reject('evaluate failed');
    await expect(firstOut).resolves.toBeUndefined();
    await expect(secondOut).rejects.toBe('evaluate failed');
  });

  test('a resolved promise makes every pending request stale', async () => {
    const guard = latestOnly();
    const pending = deferred<string>();
    const out = guard(pending.promise);
    await guard(Promise.resolve(undefined));
    pending.resolve('too late');
    expect(await out).toBeUndefined();
  });

  test('guards are independent of each other', async () => {
    const a = latestOnly();
    const b = latestOnly();
    const fromA = a(Promise.resolve('a'));
    const fromB = b(Promise.resolve('b'));
    expect([await fromA, await fromB]).toEqual(['a', 'b']);
  });
});
