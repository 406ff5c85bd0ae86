// The fake shell that page tests rely on: answers in script order, delays, refusals and
// events without payload, all through the shell's real page-side bridge.
import { expect, test } from 'vitest';
import { usePages } from '../harness/pages';

const pages = usePages();

test('the fake answers as scripted, through the real bridge', async () => {
  const { page, shell } = await pages.open('/cheatsheet.html', {
    script: {
      get_settings: { hold: true },
      list_sheets: [{ value: ['first'] }, { error: "Couldn't read the sheets folder /x: gone" }, { value: ['last'] }],
      evaluate: { value: [], afterMs: 300 },
    },
  });
  const outcomes = await page.evaluate(async () => {
    const call = (command: string) =>
      window.__PELLAN__!.invoke(command, {}).then(
        (value) => ({ value }),
        (error: unknown) => ({ error }),
      );
    const listed = [];
    for (let i = 0; i < 4; i += 1) listed.push(await call('list_sheets'));
    const started = performance.now();
    await call('evaluate');
    return { listed, waited: performance.now() - started, unknown: await call('no_such_command') };
  });
  expect(outcomes.listed).toEqual([
    { value: ['first'] },
    { error: "Couldn't read the sheets folder /x: gone" },
    { value: ['last'] },
    { value: ['last'] },
  ]);
  expect(outcomes.waited).toBeGreaterThanOrEqual(250);
  expect(outcomes.unknown).toEqual({ error: 'Command no_such_command not found' });
  expect((await shell.calls('list_sheets')).map((call) => call.args)).toEqual([{}, {}, {}, {}]);
});

test('an event reaches only listeners, with its payload or with none', async () => {
  const { page, shell } = await pages.open('/quick.html', { script: { get_settings: { hold: true } } });
  await page.evaluate(async () => {
    const seen: unknown[] = [];
    (window as unknown as { seen: unknown[] }).seen = seen;
    await window.__PELLAN__!.listen('quick-panel-shown', (record) => seen.push(['shown', record.payload]));
  });
  await shell.emit('quick-panel-shown');
  await shell.emit('settings-changed', { theme: 'dark' });
  await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
  expect(await page.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([['shown', undefined]]);
});
