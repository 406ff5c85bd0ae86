// The page foundation in a real browser: every page takes its theme from get_settings and
// again from settings-changed, follows the system only under "system", and draws in the
// 18 JetBrains Mono faces.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { Theme } from '../../shared/types';
import { testSettings } from '../harness/fixtures';
import { usePages } from '../harness/pages';

const pages = usePages();

const settings = (theme: Theme) => testSettings({ theme });

type Seen = { theme: string | null; bg: string; ink: string; scheme: string };

// What the root element shows: its theme attribute, two tokens and the colour scheme.
const look = (page: Page) =>
  page.evaluate((): Seen => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    return {
      theme: root.getAttribute('data-theme'),
      bg: style.getPropertyValue('--bg').trim(),
      ink: style.getPropertyValue('--ink').trim(),
      scheme: style.colorScheme,
    };
  });

const light: Seen = { theme: 'light', bg: '#fff', ink: '#1c1c1e', scheme: 'light' };
const dark: Seen = { theme: 'dark', bg: '#1c1c1e', ink: '#ededef', scheme: 'dark' };

describe.each(['/index.html', '/quick.html', '/settings.html', '/cheatsheet.html'])('%s', (path) => {
  test('applies the theme of get_settings, then of each settings-changed', async () => {
    const { page, shell } = await pages.open(path, { script: { get_settings: { value: settings('dark') } } });
    await expect.poll(() => look(page)).toEqual(dark);
    await shell.emit('settings-changed', settings('light'));
    await expect.poll(() => look(page)).toEqual(light);
    await shell.emit('settings-changed', settings('dark'));
    await expect.poll(() => look(page)).toEqual(dark);
    const calls = await shell.calls();
    expect(calls.filter((call) => call.command === 'get_settings')).toHaveLength(1);
    expect(calls.filter((call) => call.command === 'plugin:event|listen').map((call) => call.args)).toContainEqual({
      event: 'settings-changed',
    });
  });
});

test('a page whose theme was never applied shows the light tokens, and the theme once it comes', async () => {
  const { page, shell } = await pages.open('/index.html', {
    colorScheme: 'dark',
    script: { get_settings: { hold: true } },
  });
  await shell.waitForCall('get_settings');
  expect(await look(page)).toEqual({ ...light, theme: null });
  await shell.release('get_settings', { value: settings('dark') });
  await expect.poll(() => look(page)).toEqual(dark);
});

test('under "system" the page follows the system live, under "light" it does not', async () => {
  // Counts the page's listeners on the colour-scheme query.
  const countListeners = () => {
    const add = MediaQueryList.prototype.addEventListener;
    (window as unknown as { schemeListeners: number }).schemeListeners = 0;
    MediaQueryList.prototype.addEventListener = function (this: MediaQueryList, ...args: Parameters<typeof add>) {
      if (this.media.includes('prefers-color-scheme')) (window as unknown as { schemeListeners: number }).schemeListeners += 1;
      return add.apply(this, args);
    };
  };
  const { page, shell } = await pages.open('/cheatsheet.html', {
    init: countListeners,
    script: { get_settings: { value: settings('system') } },
  });
  // Switches the system's scheme and waits until the page has been told: the page's own
  // query was made first, so its listener has run by then.
  const switchSystem = async (colorScheme: 'light' | 'dark') => {
    const told = page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          window.matchMedia('(prefers-color-scheme: dark)').onchange = () => resolve();
        }),
    );
    await page.emulateMedia({ colorScheme });
    await told;
  };
  await expect.poll(() => look(page)).toEqual(light);
  await switchSystem('dark');
  expect(await look(page)).toEqual(dark);

  await shell.emit('settings-changed', settings('light'));
  await expect.poll(() => look(page)).toEqual(light);
  await switchSystem('light');
  await switchSystem('dark');
  expect(await look(page)).toEqual(light);

  await shell.emit('settings-changed', settings('system'));
  await expect.poll(() => look(page)).toEqual(dark);
  await switchSystem('light');
  expect(await look(page)).toEqual(light);
  expect(await page.evaluate(() => (window as unknown as { schemeListeners: number }).schemeListeners)).toBe(1);
});

test('when get_settings fails the page keeps the light tokens and logs the failure', async () => {
  const opened = await pages.open('/cheatsheet.html', { script: { get_settings: { error: 'Something broke' } } });
  await expect.poll(() => opened.logged).toEqual([expect.stringMatching(/^error: the cheatsheet failed to start Something broke/)]);
  expect(await look(opened.page)).toEqual({ ...light, theme: null });
});

test('the style sheet carries the 18 JetBrains Mono faces and draws Greek in the weight asked for', async () => {
  const { page } = await pages.open('/index.html', { script: { get_settings: { hold: true } } });
  const faces = await page.evaluate(async () => {
    const all: FontFace[] = [];
    document.fonts.forEach((face) => {
      if (face.family.replace(/["']/g, '') === 'JetBrains Mono') all.push(face);
    });
    const greek = await document.fonts.load('600 16px "JetBrains Mono"', 'Ω');
    return {
      faces: all.map((face) => `${face.weight} ${face.style} ${face.display} ${face.unicodeRange.split(',')[0]}`),
      greek: greek.map((face) => `${face.weight} ${face.unicodeRange.split(',')[0]} ${face.status}`),
    };
  });
  const firstRanges = ['U+460-52F', 'U+301', 'U+370-377', 'U+102-103', 'U+100-2BA', 'U+0-FF'];
  expect(faces.faces).toEqual(
    ['400', '500', '600'].flatMap((weight) => firstRanges.map((range) => `${weight} normal swap ${range}`)),
  );
  expect(faces.greek).toEqual(['600 U+370-377 loaded']);
});

test('the base styles: UI font at 13px on the page, the mono token for code', async () => {
  const { page } = await pages.open('/quick.html', { script: { get_settings: { hold: true } } });
  const base = await page.evaluate(() => {
    const body = getComputedStyle(document.body);
    return {
      size: body.fontSize,
      margin: body.margin,
      family: body.fontFamily,
      mono: getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim(),
    };
  });
  expect(base).toEqual({
    size: '13px',
    margin: '0px',
    // The pages are built for Linux, which has the desktop's interface font and no Apple's.
    family: 'system-ui, sans-serif',
    mono: '"JetBrains Mono", ui-monospace, Menlo, monospace',
  });
});

test('a press on a drag region asks the shell to move the window, a double press to maximize', async () => {
  const { page, shell } = await pages.open('/cheatsheet.html', { script: { get_settings: { hold: true } } });
  await page.evaluate(() => {
    const bar = document.createElement('div');
    bar.setAttribute('data-pellan-drag-region', '');
    bar.setAttribute('style', 'position: fixed; inset: 0 0 auto 0; height: 40px');
    bar.append(Object.assign(document.createElement('button'), { textContent: 'In the bar' }));
    document.body.append(bar);
  });
  await page.mouse.click(300, 20);
  await shell.waitForCall('plugin:window|start_dragging');
  await page.getByRole('button', { name: 'In the bar' }).click();
  await page.mouse.dblclick(300, 20);
  await shell.waitForCall('plugin:window|toggle_maximize');
  expect((await shell.calls()).map((call) => call.command).filter((c) => c.startsWith('plugin:window'))).toEqual([
    'plugin:window|start_dragging',
    'plugin:window|start_dragging',
    'plugin:window|toggle_maximize',
  ]);
});
