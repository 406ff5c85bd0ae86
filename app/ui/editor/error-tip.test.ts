// Where the error tip opens for an anchor: right edges aligned, below unless it would come
// too close to the bottom edge, and never outside the window's 8 px margin.
import { expect, test } from 'vitest';
import { tipPlacement } from './error-tip';

const window = { width: 800, height: 600 };

test.each<[string, { top: number; bottom: number; right: number }, number, { width: number; height: number }, { left: number; top: number }]>([
  ['below, right edges aligned', { top: 100, bottom: 126, right: 700 }, 50, window, { left: 470, top: 130 }],
  ['just fits below, 8 px from the bottom', { top: 512, bottom: 538, right: 700 }, 50, window, { left: 470, top: 542 }],
  ['one pixel more flips it above', { top: 513, bottom: 539, right: 700 }, 50, window, { left: 470, top: 459 }],
  ['above, but never above the top margin', { top: 30, bottom: 56, right: 700 }, 580, window, { left: 470, top: 8 }],
  ['kept 8 px inside the right edge', { top: 100, bottom: 126, right: 1000 }, 50, window, { left: 562, top: 130 }],
  ['kept 8 px inside the left edge', { top: 100, bottom: 126, right: 100 }, 50, window, { left: 8, top: 130 }],
  ['a window narrower than 246 px puts it at 8', { top: 100, bottom: 126, right: 200 }, 50, { width: 240, height: 600 }, { left: 8, top: 130 }],
])('%s', (_name, anchor, height, viewport, placed) => {
  expect(tipPlacement(anchor, height, viewport)).toEqual(placed);
});
