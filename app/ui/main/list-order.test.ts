// The rows on screen keep their order while the pointer holds the list still.
import { expect, test } from 'vitest';
import { holdOrder } from './list-order';

const ids = (list: string) => list.split(' ').filter(Boolean);

test.each([
  ['a save moves a sheet to the top: the rows stay', 'c a b', 'a b c', 'a b c'],
  ['the same order stays', 'a b c', 'a b c', 'a b c'],
  ['a sheet gone leaves the others in order', 'b a', 'a b c', 'a b'],
  ['a new sheet goes last, below the rows on screen', 'n c a b', 'a b c', 'a b c n'],
  ['new sheets keep their order among themselves', 'm b n a', 'a b', 'a b m n'],
  ['a renamed sheet keeps its place', 'n c a', 'a b c', 'a n c'],
  ['new sheets fill the places of those gone, the rest go last', 'm n o c', 'a b c', 'm n c o'],
  ['nothing shown yet: the new order', 'c a b', '', 'c a b'],
  ['an empty list', '', 'a b', ''],
])('%s', (_name, incoming, shown, expected) => {
  const entries = ids(incoming).map((id) => ({ id }));
  expect(holdOrder(entries, ids(shown)).map((entry) => entry.id)).toEqual(ids(expected));
});
