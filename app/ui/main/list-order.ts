// The order of the sheet list's rows while the pointer is over it: a new list from the
// backend (after every save, newest first) must not move the row the user is about to
// click, so the rows already on screen keep their places until the pointer leaves.

// The entries in the order of `shownIds` where they are on screen. Entries not shown yet
// take the places of shown ones that are gone, in their given order (a renamed row stays
// where it was), and the rest go last: a row added above would push the others down.
export function holdOrder<T extends { id: string }>(entries: readonly T[], shownIds: readonly string[]): T[] {
  const byId = new Map(entries.map((entry) => [entry.id, entry] as const));
  const shown = new Set(shownIds);
  const fresh = entries.filter((entry) => !shown.has(entry.id));
  let next = 0;
  const held: T[] = [];
  for (const id of shownIds) {
    const entry = byId.get(id);
    if (entry) held.push(entry);
    else if (next < fresh.length) held.push(fresh[next++] as T);
  }
  return [...held, ...fresh.slice(next)];
}
