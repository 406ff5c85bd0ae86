// Two small timing tools: a debounce that runs after the last of a burst of calls, and a
// guard that delivers only the reply of the request started last.

export interface Debounced<A extends unknown[]> {
  (...args: A): void;
  flush(): void;
  cancel(): void;
  readonly pending: boolean;
}

// `since`, when given, tells the moment (on the clock of performance.now()) a call stands
// for, such as the key that made the edit: the delay runs from there, so the work between
// that moment and the call does not lengthen it. A moment in the future, or longer ago
// than the delay, counts as the call's own.
export function debounce<A extends unknown[]>(
  run: (...args: A) => unknown,
  delayMs: number,
  since?: () => number,
): Debounced<A> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stored: A | undefined;

  const fire = () => {
    const args = stored as A;
    timer = undefined;
    stored = undefined;
    run(...args);
  };
  const debounced = (...args: A) => {
    stored = args;
    if (timer !== undefined) clearTimeout(timer);
    const gone = since ? performance.now() - since() : 0;
    timer = setTimeout(fire, gone > 0 && gone < delayMs ? delayMs - gone : delayMs);
  };
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    stored = undefined;
  };
  const flush = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    fire();
  };
  return Object.defineProperties(debounced, {
    flush: { value: flush },
    cancel: { value: cancel },
    pending: { get: () => timer !== undefined },
  }) as Debounced<A>;
}

// A stale reply resolves to undefined, and a stale failure is swallowed the same way.
export type LatestOnly = <T>(request: Promise<T>) => Promise<T | undefined>;

export function latestOnly(): LatestOnly {
  let latest = 0;
  return async <T>(request: Promise<T>): Promise<T | undefined> => {
    const mine = ++latest;
    try {
      const value = await request;
      return mine === latest ? value : undefined;
    } catch (failure) {
      if (mine === latest) throw failure;
      return undefined;
    }
  };
}
