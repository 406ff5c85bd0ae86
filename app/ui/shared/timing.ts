// Two small timing tools: a debounce that runs after the last of a burst of calls, and a
// guard that delivers only the reply of the request started last.

export interface Debounced<A extends unknown[]> {
  (...args: A): void;
  flush(): void;
  cancel(): void;
  readonly pending: boolean;
}

export function debounce<A extends unknown[]>(run: (...args: A) => unknown, delayMs: number): Debounced<A> {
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
    timer = setTimeout(fire, delayMs);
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
