// The order of the sheet list's rows while the pointer is over it: a new list from the
// backend (after every save, newest first) must not move the row the user is about to
// click, so the rows already on screen keep their order until the pointer leaves.

// The entries in the order of `shownIds` where they are on screen, then those not shown
// yet in their given order: a row added above would push the others down as well.
export function holdOrder<T extends { id: string }>(entries: readonly T[], shownIds: readonly string[]): T[] {
  const rank = new Map(shownIds.map((id, i) => [id, i] as const));
  const shown = entries.filter((entry) => rank.has(entry.id));
  shown.sort((a, b) => (rank.get(a.id) as number) - (rank.get(b.id) as number));
  return [...shown, ...entries.filter((entry) => !rank.has(entry.id))];
}
