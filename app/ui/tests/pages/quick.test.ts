// The quick panel in Chromium with the fake shell: what each kind of line shows and copies
// under the copy settings, Enter right after typing, the add with and without an open sheet,
// hiding, the show handler, and the recent calculations under the input.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { LineResult, Settings } from '../../shared/types';
import type { FakeShell, Script } from '../harness/fake-shell';
import { errorLine, testSettings, testSheet, valueLine } from '../harness/fixtures';
import { usePages } from '../harness/pages';

const pages = usePages();

const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 5000 });

function script(change: Script = {}): Script {
  return {
    get_settings: { value: testSettings() },
    current_sheet: { value: testSheet('Budget') },
    evaluate: { value: [] },
    hide_quick_panel: { value: null },
    quick_add_to_sheet: { value: null },
    ...change,
  };
}

async function open(change: Script = {}, init?: () => void, viewport?: { width: number; height: number }) {
  const opened = await pages.open('/quick.html', {
    script: script(change),
    ...(init ? { init } : {}),
    ...(viewport ? { viewport } : {}),
  });
  // Ready once the shown handler has run at start.
  await opened.shell.waitForCall('get_settings');
  return opened;
}

const clipboard = async (shell: FakeShell) =>
  (await shell.calls('plugin:clipboard|write_text')).map((call) => (call.args as { text: string }).text);
const hides = async (shell: FakeShell) => (await shell.calls('hide_quick_panel')).length;
const stored = (page: Page) => page.evaluate(() => localStorage.getItem('pellan.quick.recent'));
const shownResult = (page: Page) => page.locator('#result').textContent();
const status = (page: Page) =>
  page.evaluate(() => {
    const element = document.getElementById('status') as HTMLElement;
    return element.hidden ? null : element.textContent;
  });

// Types the text as one input event and waits for its evaluation to be shown.
async function typeLine(page: Page, shell: FakeShell, text: string, display: string) {
  const before = (await shell.calls('evaluate')).length;
  await page.locator('#input').fill(text);
  await shell.waitForCall('evaluate', before + 1);
  await poll(() => shownResult(page)).toBe(display);
}

const date: LineResult = { kind: 'value', display: 'Wednesday, 16 December 2026', error: null, copy: null };
const comment: LineResult = { kind: 'comment', display: null, error: null, copy: null };
const header: LineResult = { kind: 'header', display: null, error: null, copy: null };
const percent = valueLine('25%', '25', '25', '%');
const quantity = valueLine('1,500 MB', '1,500', '1500', 'MB');
const bigNumber = valueLine('1,630', '1,630', '1630');

describe('what a line copies under the copy settings', () => {
  // One page for the whole table: each case sets its settings and its reply, then copies.
  const copies: Array<[string, LineResult, Partial<Settings>, string]> = [
    ['today', date, { copyAs: 'plain' }, 'Wednesday, 16 December 2026'],
    ['30 as % of 120', percent, {}, '25%'],
    ['30 as % of 120', percent, { copyIncludesUnit: false }, '25'],
    ['1.5 GB in MB', quantity, {}, '1,500 MB'],
    ['1.5 GB in MB', quantity, { copyAs: 'plain' }, '1500 MB'],
    ['1.5 GB in MB', quantity, { copyIncludesUnit: false }, '1,500'],
    ['1250 + 380', bigNumber, { copyAs: 'plain' }, '1630'],
  ];

  test('a date copies its display; a percentage its sign attached; a quantity one space and its unit', async () => {
    const { page, shell } = await open();
    for (const [index, [text, line, settings, copied]] of copies.entries()) {
      // Blank first, so the settings change sends nothing and no earlier result shows.
      await page.locator('#input').fill('');
      await shell.answer('evaluate', { value: [line] });
      await shell.emit('settings-changed', testSettings(settings));
      await typeLine(page, shell, `  ${text}`, line.display as string);
      expect((await shell.calls('evaluate')).at(-1)?.args).toEqual({ src: `  ${text}`, sheetId: null });
      expect(await page.locator('#result').getAttribute('title')).toBe(line.display);
      await page.keyboard.press('Enter');
      await poll(() => hides(shell)).toBe(index + 1);
      expect((await clipboard(shell)).at(-1), `${text} under ${JSON.stringify(settings)}`).toBe(copied);
      // Remembered after the copy, trimmed, with the display shown; the input keeps its text.
      expect(JSON.parse((await stored(page)) ?? 'null')[0]).toEqual({ expr: text, result: line.display });
      expect(await page.locator('#input').inputValue()).toBe(`  ${text}`);
    }
  });

  test('an error, a comment or a header shows nothing and neither copies nor adds', async () => {
    const { page, shell } = await open();
    const cases: Array<[string, LineResult]> = [
      ['5 GB + 3 km', errorLine('Can’t add GB and km')],
      ['// note', comment],
      ['# Totals', header],
    ];
    for (const [index, [text, line]] of cases.entries()) {
      await shell.answer('evaluate', { value: [line] });
      await page.locator('#input').fill(text);
      await shell.waitForCall('evaluate', index + 1);
      await page.keyboard.press('Enter');
      await page.keyboard.press('Control+Enter');
      await page.waitForTimeout(100);
      expect(await shownResult(page), text).toBe('');
      expect(await page.locator('#result').isVisible()).toBe(false);
    }
    expect(await clipboard(shell)).toEqual([]);
    expect(await shell.calls('quick_add_to_sheet')).toEqual([]);
    expect([await hides(shell), await status(page), await stored(page)]).toEqual([0, null, null]);
  });

  test('a blank input sends nothing, shows nothing, and Enter does nothing', async () => {
    const { page, shell } = await open({ evaluate: { value: [bigNumber] } });
    await page.locator('#input').fill('   ');
    await page.waitForTimeout(80);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+Enter');
    await page.waitForTimeout(80);
    expect(await shell.calls('evaluate')).toEqual([]);
    expect([await shownResult(page), await hides(shell)]).toEqual(['', 0]);
    expect(await clipboard(shell)).toEqual([]);
  });
});

describe('a fresh result for every action', () => {
  test('Enter within 30 ms of the last keystroke copies the whole text, evaluated at once', async () => {
    const { page, shell } = await open({
      evaluate: [{ value: [valueLine('1,288')] }, { value: [bigNumber] }],
    });
    await typeLine(page, shell, '1250 + 38', '1,288');
    // The keystroke and Enter in one turn of the page, well within the 30 ms.
    await page.evaluate(() => {
      const input = document.getElementById('input') as HTMLInputElement;
      input.value += '0';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await poll(() => clipboard(shell)).toEqual(['1,630']);
    expect((await shell.calls('evaluate')).map((call) => call.args)).toEqual([
      { src: '1250 + 38', sheetId: null },
      { src: '1250 + 380', sheetId: null },
    ]);
    await page.waitForTimeout(80);
    // The pending evaluation was cancelled: no third request.
    expect(await shell.calls('evaluate')).toHaveLength(2);
  });

  test('an action on the result already shown for the exact text sends no evaluate', async () => {
    const { page, shell } = await open({ evaluate: { value: [bigNumber] } });
    await typeLine(page, shell, '1250 + 380', '1,630');
    await page.keyboard.press('Enter');
    await poll(() => clipboard(shell)).toEqual(['1,630']);
    expect(await shell.calls('evaluate')).toHaveLength(1);
  });

  test('a late reply does not bring a result back after the input was cleared', async () => {
    const { page, shell } = await open({ evaluate: { hold: true } });
    await page.locator('#input').fill('2 + 2');
    await shell.waitForCall('evaluate');
    await page.locator('#input').fill('');
    await page.waitForTimeout(60);
    await shell.release('evaluate', { value: [valueLine('4')] });
    await page.waitForTimeout(60);
    expect(await shownResult(page)).toBe('');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(60);
    expect(await clipboard(shell)).toEqual([]);
  });

  test('a failed evaluation empties the result area', async () => {
    const { page, shell } = await open({ evaluate: [{ value: [valueLine('4')] }, { error: 'no engine' }] });
    await typeLine(page, shell, '2 + 2', '4');
    await page.locator('#input').fill('2 + 3');
    await shell.waitForCall('evaluate', 2);
    await poll(() => shownResult(page)).toBe('');
  });

  test('a settings change evaluates at once and the next copy follows it', async () => {
    const { page, shell } = await open({ evaluate: { value: [quantity] } });
    await typeLine(page, shell, '1.5 GB in MB', '1,500 MB');
    await shell.emit('settings-changed', testSettings({ copyAs: 'plain', theme: 'dark' }));
    await shell.waitForCall('evaluate', 2);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await page.keyboard.press('Enter');
    await poll(() => clipboard(shell)).toEqual(['1500 MB']);
  });
});

describe('failures keep the panel open', () => {
  test('a failed clipboard write shows its status; typing clears it', async () => {
    const { page, shell } = await open({
      evaluate: { value: [bigNumber] },
      'plugin:clipboard|write_text': { error: 'no clipboard' },
    });
    await typeLine(page, shell, '1250 + 380', '1,630');
    await page.keyboard.press('Enter');
    await poll(() => status(page)).toBe('Couldn’t copy the result.');
    expect([await hides(shell), await stored(page)]).toEqual([0, null]);
    await page.keyboard.type(' ');
    expect(await status(page)).toBeNull();
  });

  test.each<[string, Script['current_sheet'], Script['quick_add_to_sheet'], string | null, string]>([
    ['with an open sheet the trimmed line is added', { value: testSheet('Budget') }, { value: null }, 'Budget', ''],
    [
      'without an open sheet the backend’s text shows',
      { value: null },
      { error: "There's no open sheet to add to" },
      null,
      "There's no open sheet to add to",
    ],
    ['a failure without text has the panel’s own', { error: 'gone' }, { error: '' }, null, 'Couldn’t add to the sheet.'],
  ])('Ctrl+Enter: %s', async (_name, current, added, targetName, failure) => {
    const { page, shell } = await open({
      current_sheet: current as Script[string],
      quick_add_to_sheet: added as Script[string],
      evaluate: { value: [valueLine('12')] },
    });
    const target = () =>
      page.evaluate(() => {
        const element = document.getElementById('target') as HTMLElement;
        return element.hidden ? null : document.getElementById('target-name')?.textContent;
      });
    await poll(target).toBe(targetName);
    await typeLine(page, shell, ' 15% of 80 ', '12');
    await page.keyboard.press('Control+Enter');
    await poll(async () => (await shell.calls('quick_add_to_sheet')).map((call) => call.args)).toEqual([
      { line: '15% of 80' },
    ]);
    if (failure === '') {
      await poll(() => hides(shell)).toBe(1);
      expect(JSON.parse((await stored(page)) ?? 'null')).toEqual([{ expr: '15% of 80', result: '12' }]);
    } else {
      await poll(() => status(page)).toBe(failure);
      expect([await hides(shell), await stored(page)]).toEqual([0, null]);
    }
    expect(await clipboard(shell)).toEqual([]);
  });

  test('Ctrl+Shift+Enter adds too, and the key cap names Ctrl', async () => {
    const { page, shell } = await open({ evaluate: { value: [valueLine('12')] } });
    expect(await page.locator('#command-key').textContent()).toBe('Ctrl');
    await typeLine(page, shell, '15% of 80', '12');
    await page.keyboard.press('Control+Shift+Enter');
    await poll(() => hides(shell)).toBe(1);
    expect(await shell.calls('quick_add_to_sheet')).toHaveLength(1);
  });
});

describe('the panel inside its window', () => {
  // The window the backend makes for the panel, and the tallest content it can hold.
  const panelWindow = { width: 640, height: 380 };
  // "now": a result too wide to stand beside the input, so it wraps below it.
  const now = valueLine('Wed, 16 Dec 2026 14:32');
  const fiveRecent = () =>
    localStorage.setItem(
      'pellan.quick.recent',
      JSON.stringify(['1 + 1', '2 + 2', '3 + 3', '4 + 4', '5 + 5'].map((expr) => ({ expr, result: 'some result' }))),
    );
  const longName = 'A sheet for the household budget of December 2026, with every bill, receipt and '.padEnd(97, 'x');
  const layout = (page: Page) =>
    page.evaluate(() => {
      const box = (selector: string) => (document.querySelector(selector) as HTMLElement).getBoundingClientRect();
      const target = document.getElementById('target') as HTMLElement;
      return {
        panelBottom: box('.panel').bottom,
        windowHeight: window.innerHeight,
        resultBelowInput: box('#result').top >= box('#input').bottom,
        recentItems: document.querySelectorAll('.recent-item').length,
        itemHeight: box('.recent-item').height,
        // One line: the name's box starts on the line of the key hints and is one line high.
        targetOnKeysLine: Math.abs(box('#target').top - box('.keys').top) < 4,
        // A second line would make it more than twice its font size high.
        targetOneLine: box('#target').height < 2 * parseFloat(getComputedStyle(target).fontSize),
        cut: target.scrollWidth > target.clientWidth,
        endsAtFooterEnd: Math.abs(box('#target').right - (box('.footer').right - 20)) < 1,
        title: target.title,
      };
    });

  test.each([
    ['a 30-character name', 'Household budget December 2026'],
    ['a 97-character name', longName],
  ])('five recent calculations, %s and a wrapped result: the panel ends inside the window', async (_case, name) => {
    expect(name.length).toBeGreaterThanOrEqual(30);
    const { page, shell } = await open(
      { current_sheet: { value: testSheet('budget', { name }) }, evaluate: { value: [now] } },
      fiveRecent,
      panelWindow,
    );
    await poll(() => page.locator('#target-name').textContent()).toBe(name);
    await typeLine(page, shell, 'now', now.display as string);
    const shown = await layout(page);
    expect(shown).toMatchObject({
      windowHeight: 380,
      resultBelowInput: true,
      recentItems: 5,
      itemHeight: 36,
      targetOnKeysLine: true,
      targetOneLine: true,
      cut: true,
      endsAtFooterEnd: true,
      title: name,
    });
    expect(shown.panelBottom).toBeLessThanOrEqual(panelWindow.height);
  });

  test('a long failure of Ctrl+Enter stays on one line, cut, whole in its tooltip', async () => {
    const failure = "Couldn't add to the sheet: the main window could not be reached while it was being rebuilt";
    const { page, shell } = await open(
      { quick_add_to_sheet: { error: failure }, evaluate: { value: [now] } },
      fiveRecent,
      panelWindow,
    );
    await typeLine(page, shell, 'now', now.display as string);
    await page.keyboard.press('Control+Enter');
    await poll(() => status(page)).toBe(failure);
    const shown = await page.evaluate(() => {
      const box = (selector: string) => (document.querySelector(selector) as HTMLElement).getBoundingClientRect();
      const line = document.getElementById('status') as HTMLElement;
      return {
        panelBottom: box('.panel').bottom,
        onKeysLine: Math.abs(box('#status').top - box('.keys').top) < 4,
        cut: line.scrollWidth > line.clientWidth,
        title: line.title,
      };
    });
    expect(shown).toMatchObject({ onKeysLine: true, cut: true, title: failure });
    expect(shown.panelBottom).toBeLessThanOrEqual(panelWindow.height);
  });

  test('a short name is shown whole at the right end of the footer', async () => {
    const { page } = await open({}, fiveRecent, panelWindow);
    await poll(() => page.locator('#target-name').textContent()).toBe('Budget');
    expect(await layout(page)).toMatchObject({ targetOnKeysLine: true, cut: false, endsAtFooterEnd: true, title: 'Budget' });
    expect(await page.locator('#target').textContent()).toBe('Adds to Budget');
  });
});

describe('hiding and showing', () => {
  test('Escape with any modifier and a press outside the panel hide it; a press inside does not', async () => {
    const { page, shell } = await open();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Escape');
    await page.keyboard.press('Control+Escape');
    await poll(() => hides(shell)).toBe(3);
    await page.locator('#input').click();
    await page.locator('.footer').click();
    await page.waitForTimeout(50);
    expect(await hides(shell)).toBe(3);
    const panel = await page.locator('.panel').boundingBox();
    await page.mouse.click(((panel?.x ?? 30) as number) - 10, 5);
    await poll(() => hides(shell)).toBe(4);
  });

  test('Escape during an input-method composition does nothing', async () => {
    const { page, shell } = await open();
    await page.evaluate(() => {
      const input = document.getElementById('input') as HTMLInputElement;
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true, bubbles: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 229, bubbles: true }));
    });
    await page.waitForTimeout(50);
    expect(await hides(shell)).toBe(0);
  });

  test('shown again after a copy: the same text, all selected, evaluated afresh, its entry current', async () => {
    const { page, shell } = await open({ evaluate: { value: [bigNumber] } });
    await typeLine(page, shell, '1250 + 380', '1,630');
    await page.keyboard.press('Enter');
    await poll(() => hides(shell)).toBe(1);
    await page.locator('#input').evaluate((input: HTMLInputElement) => input.setSelectionRange(3, 3));
    await shell.emit('quick-panel-shown');
    await shell.waitForCall('evaluate', 2);
    expect(await shell.calls('current_sheet')).toHaveLength(2);
    expect(
      await page.locator('#input').evaluate((input: HTMLInputElement) => [
        input.value,
        input.selectionStart,
        input.selectionEnd,
        document.activeElement === input,
      ]),
    ).toEqual(['1250 + 380', 0, 10, true]);
    expect(await page.locator('#recent-0').getAttribute('class')).toBe('recent-item is-current');
  });
});

describe('the recent calculations', () => {
  const seeded = () =>
    localStorage.setItem(
      'pellan.quick.recent',
      JSON.stringify([
        { expr: '2 + 2', result: '4' },
        { expr: 'x', result: 5 },
        { expr: '1.5 GB in MB', result: '1,500 MB' },
      ]),
    );
  const items = (page: Page) =>
    page.evaluate(() =>
      Array.from(document.querySelectorAll('#recent-list li'), (item) => [
        item.id,
        item.querySelector('.recent-expr')?.textContent,
        item.querySelector('.recent-result')?.textContent,
        item.getAttribute('aria-selected'),
      ]),
    );
  const active = (page: Page) => page.locator('#input').getAttribute('aria-activedescendant');

  test('lists the valid stored entries; the arrows move the highlight without wrapping; typing drops it', async () => {
    const { page } = await open({}, seeded);
    expect(await items(page)).toEqual([
      ['recent-0', '2 + 2', '4', 'false'],
      ['recent-1', '1.5 GB in MB', '1,500 MB', 'false'],
    ]);
    expect(await page.locator('#input').getAttribute('aria-expanded')).toBe('true');
    await page.keyboard.press('ArrowUp');
    expect(await active(page)).toBeNull();
    await page.keyboard.press('ArrowDown');
    expect(await active(page)).toBe('recent-0');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await active(page)).toBe('recent-1');
    expect((await items(page)).map((item) => item[3])).toEqual(['false', 'true']);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    expect(await active(page)).toBeNull();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.type('1');
    expect(await active(page)).toBeNull();
  });

  test('Enter on a highlighted entry puts it back and evaluates it, without copying or hiding', async () => {
    const { page, shell } = await open({ evaluate: { value: [quantity] } }, seeded);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await poll(() => shownResult(page)).toBe('1,500 MB');
    expect((await shell.calls('evaluate')).map((call) => call.args)).toEqual([{ src: '1.5 GB in MB', sheetId: null }]);
    expect(await page.locator('#input').evaluate((input: HTMLInputElement) => [input.value, input.selectionStart])).toEqual(
      ['1.5 GB in MB', 12],
    );
    expect([await active(page), await hides(shell)]).toEqual([null, 0]);
    expect(await clipboard(shell)).toEqual([]);
    expect(await page.locator('#recent-1').getAttribute('class')).toBe('recent-item is-current');
  });

  test('a click on an entry chooses it and keeps the focus in the input', async () => {
    const { page, shell } = await open({ evaluate: { value: [valueLine('4')] } }, seeded);
    await page.locator('#recent-0').click();
    await poll(() => shownResult(page)).toBe('4');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('input');
    expect(await hides(shell)).toBe(0);
  });

  test('a stored value that is no array shows no list, and the arrows keep their meaning', async () => {
    const { page } = await open({}, () => localStorage.setItem('pellan.quick.recent', '{"expr":"1","result":"1"}'));
    expect(await page.locator('#recent').isVisible()).toBe(false);
    expect(await page.locator('#input').getAttribute('aria-expanded')).toBe('false');
    await page.locator('#input').fill('12');
    await page.keyboard.press('ArrowUp');
    expect(await page.locator('#input').evaluate((input: HTMLInputElement) => input.selectionStart)).toBe(0);
  });
});
