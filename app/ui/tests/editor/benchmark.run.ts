// Drives the benchmark on the harness page and prints its figures; it checks no timing.
// Then types for real and counts the key events the page's event timing saw exceed a frame.
import { expect, test } from 'vitest';
import { testSettings } from '../harness/fixtures';
import { useEditorHarness } from './serve';

const harness = useEditorHarness();

interface SlowEvent {
  name: string;
  duration: number;
}

test('the sheet editor on a 5,000-line sheet', async () => {
  const { page } = await harness.open({
    viewport: { width: 1100, height: 720 },
    script: { get_settings: { value: testSettings() }, evaluate: { value: [] } },
  });
  const figures = await page.evaluate(() => window.editorHarness?.runBenchmark());
  expect(figures?.lines).toBeGreaterThanOrEqual(5000);
  console.log(`${figures?.lines} lines; ${figures?.linesDrawn} lines drawn, ${figures?.cellsDrawn} result cells drawn`);
  console.table(figures?.figures);

  await page.evaluate(() => {
    const seen: SlowEvent[] = [];
    (window as unknown as { slowEvents: SlowEvent[] }).slowEvents = seen;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) seen.push({ name: entry.name, duration: entry.duration });
    }).observe({ type: 'event', durationThreshold: 16 } as PerformanceObserverInit);
  });
  const keys = '12 * 3.5 + 7';
  let pressed = 0;
  for (let round = 0; round < 10; round++) {
    await page.keyboard.type(keys, { delay: 20 });
    await page.keyboard.press('Enter');
    pressed += keys.length + 1;
  }
  await page.waitForTimeout(200);
  const slow = await page.evaluate(() => (window as unknown as { slowEvents: SlowEvent[] }).slowEvents);
  const keyEvents = slow.filter((event) => ['keydown', 'keypress', 'keyup', 'beforeinput', 'input'].includes(event.name));
  console.log(`real keys: ${pressed} pressed; key events over 16 ms (to the next paint): ${keyEvents.length}`);
  if (keyEvents.length > 0) console.table(keyEvents);
});
