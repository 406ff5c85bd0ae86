// Each built page in a real browser, served exactly as the shell serves it, with the
// production policy; the harness fails a test on any violation, page error or foreign request.
import { describe, expect, test } from 'vitest';
import { usePages } from '../harness/pages';

const pages = usePages();

describe('each page loads under the production policy', () => {
  test.each([
    ['/', 'Pellan'],
    ['/index.html', 'Pellan'],
    ['/quick.html', 'Quick calc'],
    ['/settings', 'Settings'],
    ['/cheatsheet.html', 'Pellan Cheatsheet'],
  ])('%s', async (path, title) => {
    const { page } = await pages.open(path, { script: { get_settings: { hold: true } } });
    // The module script ran: it writes the build's platform onto the root element.
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.platform)).toBe('linux');
    expect(await page.title()).toBe(title);
    // A Greek face of JetBrains Mono comes from /assets/ as a font file.
    const faces = await page.evaluate(async () => (await document.fonts.load('16px "JetBrains Mono"', 'Ωλ')).length);
    expect(faces).toBeGreaterThan(0);
  });
});

// The first paint comes before the module script: the platform's styles must not wait for it.
test.each(['/index.html', '/quick.html', '/settings.html', '/cheatsheet.html'])(
  '%s names its platform and its interface font before its script runs',
  async (path) => {
    const { page } = await pages.open(path, { javaScript: false });
    const root = await page.evaluate(() => ({
      platform: document.documentElement.dataset.platform,
      font: getComputedStyle(document.documentElement).getPropertyValue('--font-ui').trim(),
      body: getComputedStyle(document.body).fontFamily,
    }));
    expect(root).toEqual({ platform: 'linux', font: 'system-ui, sans-serif', body: 'system-ui, sans-serif' });
  },
);

test('the policy blocks foreign connections, scripts and objects but keeps inline styles', async () => {
  const opened = await pages.open('/index.html', { script: { get_settings: { hold: true } } });
  const outcome = await opened.page.evaluate(async () => {
    const fetched = await fetch('/index.html').then(() => 'fetched', () => 'blocked');
    const inline = document.createElement('script');
    inline.textContent = 'document.body.dataset.inline = "ran"';
    document.head.append(inline);
    const object = document.createElement('object');
    object.data = 'https://example.invalid/plugin.swf';
    document.body.append(object);
    const styled = document.createElement('div');
    styled.setAttribute('style', 'color: rgb(1, 2, 3)');
    document.body.append(styled);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { fetched, inline: document.body.dataset.inline ?? 'blocked', color: getComputedStyle(styled).color };
  });
  expect(outcome).toEqual({ fetched: 'blocked', inline: 'blocked', color: 'rgb(1, 2, 3)' });
  const { violations, foreign } = opened.claimProblems();
  expect(violations).toEqual(
    expect.arrayContaining([expect.stringMatching(/^connect-src/), expect.stringMatching(/^script-src/), expect.stringMatching(/^object-src/)]),
  );
  expect(foreign).toEqual([]);
});
