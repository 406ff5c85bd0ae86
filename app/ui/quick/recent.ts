// The quick panel's recent calculations: at most five, newest first, one entry per trimmed
// expression, kept in local storage as compact JSON. Anything else found there is dropped.

export interface RecentEntry {
  expr: string;
  result: string;
}

export type RecentList = readonly RecentEntry[];

export const recentKey = 'pellan.quick.recent';
export const recentLimit = 5;

export function addRecent(list: RecentList, entry: RecentEntry, limit = recentLimit): RecentList {
  const expr = entry.expr.trim();
  if (expr === '') return list.slice(0, limit);
  const others = list.filter((kept) => kept.expr.trim() !== expr);
  return [{ expr, result: entry.result }, ...others].slice(0, limit);
}

function isEntry(element: unknown): element is RecentEntry {
  if (typeof element !== 'object' || element === null) return false;
  const { expr, result } = element as Record<string, unknown>;
  return typeof expr === 'string' && typeof result === 'string';
}

// Added from the oldest stored element on, so the first stored of a repeated expression wins.
export function parseRecent(stored: string | null | undefined): RecentList {
  if (stored === null || stored === undefined) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  let list: RecentList = [];
  for (let i = parsed.length - 1; i >= 0; i--) {
    const element: unknown = parsed[i];
    if (isEntry(element)) list = addRecent(list, { expr: element.expr, result: element.result });
  }
  return list;
}

// Storage may be missing or refuse access; the panel then simply has no list.
export function loadRecent(storage: () => Storage = () => window.localStorage): RecentList {
  try {
    return parseRecent(storage().getItem(recentKey));
  } catch {
    return [];
  }
}

export function saveRecent(list: RecentList, storage: () => Storage = () => window.localStorage): void {
  try {
    storage().setItem(recentKey, JSON.stringify(list.map(({ expr, result }) => ({ expr, result }))));
  } catch {
    // The list in memory stays; it is lost at the next show.
  }
}

// The highlight never wraps: -1 is the input alone, above the newest entry.
export function stepSelection(selection: number, direction: 1 | -1, count: number): number {
  if (count === 0) return -1;
  return Math.min(Math.max(selection + direction, -1), count - 1);
}
