// Drives the benchmark on the harness page and prints its figures; it checks no timing.
// Then types for real into the same sheet, in the middle of its 5,000 lines.
import { expect, test } from 'vitest';
import { testSettings } from '../harness/fixtures';
import { useEditorHarness } from './serve';

const harness = useEditorHarness();

test('the sheet editor on a 5,000-line sheet', async () => {
  const { page } = await harness.open({
    viewport: { width: 1100, height: 720 },
    script: { get_settings: { value: testSettings() }, evaluate: { value: [] } },
  });
  const figures = await page.evaluate(() => window.editorHarness?.runBenchmark());
  expect(figures?.lines).toBeGreaterThanOrEqual(5000);
  console.log(`${figures?.lines} lines; ${figures?.linesDrawn} lines drawn, ${figures?.cellsDrawn} result cells drawn`);

  await page.evaluate(() => {
    const { view } = window.editorHarness as NonNullable<typeof window.editorHarness>;
    view.dispatch({ selection: { anchor: view.state.doc.line(2500).to }, scrollIntoView: true });
  });
  for (let round = 0; round < 10; round++) {
    await page.keyboard.type('12 * 3.5 + 7', { delay: 20 });
    await page.keyboard.press('Enter');
  }
  await page.waitForTimeout(100);
  const typed = await page.evaluate(() => window.editorHarness?.typedKeyFigures());
  console.table([...(figures?.figures ?? []), ...(typed ?? [])]);
});
