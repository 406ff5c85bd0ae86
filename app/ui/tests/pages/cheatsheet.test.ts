// The cheatsheet in Chromium with the fake shell: the built-in text evaluated at once and
// never with a sheet id, Reset that follows the text, a reply sent before a Reset that never
// lands on the restored text, Escape, and the settings applied live.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { cheatsheetText } from '../../cheatsheet/text';
import type { LineResult } from '../../shared/types';
import type { FakeShell, Script } from '../harness/fake-shell';
import { emptyLine, errorLine, testSettings, valueLine } from '../harness/fixtures';
import { usePages } from '../harness/pages';

const pages = usePages();

const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 5000 });

const lineCount = cheatsheetText.split('\n').length;
// One result per line, each naming its reply, so a test can tell whose results show.
const reply = (name: string): LineResult[] =>
  Array.from({ length: lineCount }, (_, i) => (i === 0 ? valueLine(name) : emptyLine));

async function open(change: Script = {}) {
  const opened = await pages.open('/cheatsheet.html', {
    script: { get_settings: { value: testSettings() }, evaluate: { value: reply('first') }, ...change },
  });
  // Tall enough that the editor draws every line.
  await opened.page.setViewportSize({ width: 760, height: 3200 });
  return opened;
}

const resetDisabled = (page: Page) => page.locator('#reset').isDisabled();
const sources = async (shell: FakeShell) =>
  (await shell.calls('evaluate')).map((call) => call.args as { src: string; sheetId: unknown });
const firstResult = (page: Page) => page.locator('.cm-line').first().locator('.cm-pellan-result').textContent();
const editorText = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('.cm-line'), (line) => {
      const copy = line.cloneNode(true) as HTMLElement;
      copy.querySelectorAll('.cm-pellan-anchor').forEach((anchor) => anchor.remove());
      return copy.textContent;
    }).join('\n'),
  );

describe('the built-in text', () => {
  test('shows its 105 lines and an empty last one, evaluated at once without a sheet, Reset disabled', async () => {
    const results = reply('Welcome');
    results[103] = errorLine('Can’t add GB and km');
    const { page, shell } = await open({ evaluate: { value: results } });
    const first = await shell.waitForCall('evaluate');
    expect(first.args).toEqual({ src: cheatsheetText, sheetId: null });
    await poll(() => page.locator('.cm-pellan-error').count()).toBe(1);
    expect(await editorText(page)).toBe(cheatsheetText);
    expect(await page.locator('.cm-line').count()).toBe(106);
    expect(await resetDisabled(page)).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);
    expect(await page.locator('#status').textContent()).toBe('Try anything here · not saved');
  });

  test('a failed start says so in the title bar', async () => {
    const { page, logged } = await open({ get_settings: { error: 'no backend' } });
    await poll(() => page.locator('#status').textContent()).toBe('Failed to start');
    expect(logged.some((line) => line.includes('failed to start'))).toBe(true);
  });
});

describe('Reset', () => {
  test('follows the text: typing enables it, deleting or undoing the edit disables it again', async () => {
    const { page, shell } = await open();
    await shell.waitForCall('evaluate');
    // Undo right after the first edit: how the editor groups later edits depends on their timing.
    await page.keyboard.type('x');
    expect(await resetDisabled(page)).toBe(false);
    await page.keyboard.press('Control+z');
    expect(await resetDisabled(page)).toBe(true);
    await page.keyboard.type('y');
    expect(await resetDisabled(page)).toBe(false);
    await page.keyboard.press('Backspace');
    expect(await resetDisabled(page)).toBe(true);
    await poll(async () => (await sources(shell)).at(-1)?.src).toBe(cheatsheetText);
    expect((await sources(shell)).every((args) => args.sheetId === null)).toBe(true);
  });

  test('restores the text at once, gives the editor the focus, and cannot be undone', async () => {
    const { page, shell } = await open();
    await shell.waitForCall('evaluate');
    await page.keyboard.type('12 * 3');
    await page.keyboard.press('Enter');
    await poll(async () => (await sources(shell)).at(-1)?.src).toBe(`12 * 3\n${cheatsheetText}`);
    const before = (await sources(shell)).length;
    await page.locator('#reset').click();
    await poll(() => sources(shell)).toHaveLength(before + 1);
    expect((await sources(shell)).at(-1)).toEqual({ src: cheatsheetText, sheetId: null });
    expect(await resetDisabled(page)).toBe(true);
    expect(await editorText(page)).toBe(cheatsheetText);
    expect(await page.evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(60);
    expect(await editorText(page)).toBe(cheatsheetText);
    expect(await resetDisabled(page)).toBe(true);
  });

  test('a reply to an evaluation sent before the Reset never shows on the restored text', async () => {
    const { page, shell } = await open({ evaluate: { hold: true } });
    await shell.waitForCall('evaluate');
    await page.keyboard.type('9');
    await shell.waitForCall('evaluate', 2);
    await page.locator('#reset').click();
    await shell.waitForCall('evaluate', 3);
    // The two stale replies come back first, then the Reset's own.
    await shell.release('evaluate', { value: reply('stale start') });
    await shell.release('evaluate', { value: reply('stale edit') });
    await page.waitForTimeout(80);
    expect(await page.locator('.cm-pellan-result').count()).toBe(0);
    await shell.release('evaluate', { value: reply('after reset') });
    await poll(() => firstResult(page)).toBe('after reset');
  });
});

describe('keys and settings', () => {
  test('a plain Escape closes the window; Shift+Escape does not; a selection is collapsed first', async () => {
    const { page, shell } = await open();
    await shell.waitForCall('evaluate');
    const closes = async () => (await shell.calls('plugin:window|close')).length;
    await page.keyboard.press('Shift+Escape');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    expect(await closes()).toBe(0);
    await page.keyboard.press('Escape');
    await poll(closes).toBe(1);
  });

  test('a failed close is logged and the page stays', async () => {
    const { page, shell, logged } = await open({ 'plugin:window|close': { error: 'refused' } });
    await shell.waitForCall('evaluate');
    await page.keyboard.press('Escape');
    await poll(() => logged.some((line) => line.includes('close cheatsheet failed'))).toBe(true);
  });

  test('a settings change evaluates at once, keeps the text and cursor, and the copy follows it', async () => {
    const { page, shell } = await open({ evaluate: { value: [valueLine('1,500 MB', '1,500', '1500', 'MB')] } });
    await shell.waitForCall('evaluate');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.type('a');
    await poll(() => sources(shell)).toHaveLength(2);
    await shell.emit('settings-changed', testSettings({ copyAs: 'plain', lineNumbers: true }));
    await shell.waitForCall('evaluate', 3);
    expect(await page.locator('.cm-lineNumbers').count()).toBe(1);
    expect((await sources(shell)).at(-1)?.src.split('\n')[1]).toBe('a// Type a calculation on any line; its result appears on the right.');
    await page.locator('.cm-pellan-result').first().click();
    await poll(async () => (await shell.calls('plugin:clipboard|write_text')).map((call) => call.args)).toEqual([
      { text: '1500 MB' },
    ]);
  });
});
