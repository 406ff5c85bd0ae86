// Autosave on fake timers: the delay, one save at a time, retries, flush and discard, and
// the ledger that keeps a late retry of an earlier showing from writing an older text.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Autosave, SaveLedger } from './autosave';

// A save function whose calls the test settles one by one, in order.
function saver() {
  const calls: Array<{ text: string; succeed(): void; fail(failure: unknown): void }> = [];
  const save = (text: string) =>
    new Promise<void>((resolve, reject) => calls.push({ text, succeed: resolve, fail: reject }));
  return { calls, save, texts: () => calls.map((call) => call.text) };
}

function autosave(ledger?: SaveLedger) {
  const backend = saver();
  const results: unknown[] = [];
  const saver_ = new Autosave({
    save: backend.save,
    delay: 500,
    retryDelay: 5000,
    onResult: (failure) => results.push(failure),
    ...(ledger ? { ledger } : {}),
  });
  return { autosave: saver_, backend, results };
}

// Lets the promise chains of a settled save run.
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('Autosave', () => {
  test('edits within the delay make one save, of the last text, 500 ms after the last edit', async () => {
    const { autosave: a, backend, results } = autosave();
    a.change('1');
    await vi.advanceTimersByTimeAsync(300);
    a.change('12');
    await vi.advanceTimersByTimeAsync(300);
    a.change('123');
    await vi.advanceTimersByTimeAsync(499);
    expect(backend.texts()).toEqual([]);
    expect(a.idle).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.texts()).toEqual(['123']);
    backend.calls[0]?.succeed();
    await settle();
    expect(results).toEqual([null]);
    expect(a.idle).toBe(true);
  });

  // The main window reads `idle` to tell "Saving…" from "Saved", and the flush before a switch
  // relies on it: a save under way is not idle, even with nothing left to save after it.
  test('idle is false while a save runs with nothing pending, and true once it has ended', async () => {
    const { autosave: a, backend } = autosave();
    expect(a.idle).toBe(true);
    a.change('a');
    await vi.advanceTimersByTimeAsync(500);
    expect(backend.texts()).toEqual(['a']);
    expect(a.idle).toBe(false);
    const flushed = a.flush();
    expect(a.idle).toBe(false);
    // The flush saves the failed text again at once.
    backend.calls[0]?.fail('disk full');
    await settle();
    expect(backend.texts()).toEqual(['a', 'a']);
    expect(a.idle).toBe(false);
    backend.calls[1]?.succeed();
    await flushed;
    expect(a.idle).toBe(true);
  });

  test('an edit during a save is saved after it, and the first success leaves the saver busy', async () => {
    const { autosave: a, backend, results } = autosave();
    a.change('a');
    await vi.advanceTimersByTimeAsync(500);
    a.change('ab');
    await vi.advanceTimersByTimeAsync(200);
    backend.calls[0]?.succeed();
    await settle();
    expect(results).toEqual([null]);
    expect(a.idle).toBe(false);
    await vi.advanceTimersByTimeAsync(300);
    expect(backend.texts()).toEqual(['a', 'ab']);
  });

  test('a newer text waits for the running save when that ends after its own delay', async () => {
    const { autosave: a, backend } = autosave();
    a.change('a');
    await vi.advanceTimersByTimeAsync(500);
    a.change('ab');
    await vi.advanceTimersByTimeAsync(2000);
    expect(backend.texts()).toEqual(['a']);
    backend.calls[0]?.succeed();
    await settle();
    expect(backend.texts()).toEqual(['a', 'ab']);
  });

  test('a text handed in as a function is read only when saved, once, also for its retry', async () => {
    const { autosave: a, backend } = autosave();
    const read = vi.fn(() => 'from the document');
    a.change(() => 'an older document');
    a.change(read);
    await vi.advanceTimersByTimeAsync(499);
    expect(read).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    backend.calls[0]?.fail('disk full');
    await settle();
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.texts()).toEqual(['from the document', 'from the document']);
    expect(read).toHaveBeenCalledTimes(1);
  });

  test('a failed text is tried again every 5000 ms until it works', async () => {
    const { autosave: a, backend, results } = autosave();
    a.change('x');
    await vi.advanceTimersByTimeAsync(500);
    backend.calls[0]?.fail("Couldn't save “x”: disk full");
    await settle();
    expect(results).toEqual(["Couldn't save “x”: disk full"]);
    await vi.advanceTimersByTimeAsync(4999);
    expect(backend.texts()).toEqual(['x']);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.texts()).toEqual(['x', 'x']);
    backend.calls[1]?.fail('again');
    await vi.advanceTimersByTimeAsync(5000);
    backend.calls[2]?.succeed();
    await settle();
    expect(backend.texts()).toEqual(['x', 'x', 'x']);
    expect(results).toEqual(["Couldn't save “x”: disk full", 'again', null]);
    expect(a.idle).toBe(true);
  });

  test('a save failing while a newer text waits saves the newer text, 5000 ms after the failure', async () => {
    const { autosave: a, backend } = autosave();
    a.change('old');
    await vi.advanceTimersByTimeAsync(500);
    a.change('new');
    await vi.advanceTimersByTimeAsync(100);
    backend.calls[0]?.fail('no');
    await settle();
    await vi.advanceTimersByTimeAsync(4999);
    expect(backend.texts()).toEqual(['old']);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.texts()).toEqual(['old', 'new']);
  });

  test('flush with nothing pending and nothing running settles at once and saves nothing', async () => {
    const { autosave: a, backend } = autosave();
    let flushed = false;
    void a.flush().then(() => (flushed = true));
    await settle();
    expect(flushed).toBe(true);
    expect(backend.texts()).toEqual([]);
  });

  test('flush saves at once and settles once the outcome is handled, also after a failure', async () => {
    const { autosave: a, backend, results } = autosave();
    a.change('now');
    let flushed = false;
    void a.flush().then(() => (flushed = true));
    expect(backend.texts()).toEqual(['now']);
    backend.calls[0]?.fail('refused');
    await settle();
    expect([flushed, results]).toEqual([true, ['refused']]);
    // The failed text waits for its retry; a flush brings it forward.
    void a.flush();
    expect(backend.texts()).toEqual(['now', 'now']);
  });

  test('discard then flush during a save waits for that save, and the discarded text is never saved', async () => {
    const { autosave: a, backend } = autosave();
    a.change('saving');
    await vi.advanceTimersByTimeAsync(500);
    a.change('discarded');
    a.discard();
    let flushed = false;
    void a.flush().then(() => (flushed = true));
    await settle();
    expect(flushed).toBe(false);
    backend.calls[0]?.succeed();
    await settle();
    expect(flushed).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(backend.texts()).toEqual(['saving']);
    expect(a.idle).toBe(true);
  });

  test('a flush after discard saves the running save’s text again when that save fails', async () => {
    const { autosave: a, backend } = autosave();
    a.change('t');
    await vi.advanceTimersByTimeAsync(500);
    a.discard();
    void a.flush();
    backend.calls[0]?.fail('no');
    await settle();
    expect(backend.texts()).toEqual(['t', 't']);
  });
});

describe('two showings of one sheet share a ledger', () => {
  test('a late retry of the earlier showing never writes over the text the later one saved', async () => {
    const ledger = new SaveLedger();
    const earlier = autosave(ledger);
    earlier.autosave.change('old');
    await vi.advanceTimersByTimeAsync(500);
    earlier.backend.calls[0]?.fail('the disk is away');
    await settle();

    // The sheet is shown again and its newer text is saved before the retry is due.
    const later = autosave(ledger);
    later.autosave.change('new');
    await vi.advanceTimersByTimeAsync(500);
    later.backend.calls[0]?.succeed();
    await settle();

    await vi.advanceTimersByTimeAsync(20_000);
    expect(earlier.backend.texts()).toEqual(['old']);
    expect(earlier.autosave.idle).toBe(true);
    expect(later.backend.texts()).toEqual(['new']);
  });

  test('a newer save waits for an older one in flight, so the newer text is written last', async () => {
    const ledger = new SaveLedger();
    const earlier = autosave(ledger);
    const later = autosave(ledger);
    earlier.autosave.change('old');
    void earlier.autosave.flush();
    later.autosave.change('new');
    void later.autosave.flush();
    await settle();
    expect(later.backend.texts()).toEqual([]);
    earlier.backend.calls[0]?.succeed();
    await settle();
    expect(later.backend.texts()).toEqual(['new']);
  });

  test('different sheets do not hold each other up', async () => {
    const one = autosave(new SaveLedger());
    const other = autosave(new SaveLedger());
    one.autosave.change('a');
    void one.autosave.flush();
    other.autosave.change('b');
    void other.autosave.flush();
    await settle();
    expect([one.backend.texts(), other.backend.texts()]).toEqual([['a'], ['b']]);
  });
});
