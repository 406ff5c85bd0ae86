// The sheet editor on its test-only harness page in Chromium, with the fake shell: results
// on the right lines after edits made while a reply was in flight, copying with the chip,
// the error tip, and the live editor settings.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { harnessPath, useEditorHarness } from '../editor/serve';
import { emptyLine, errorLine, testSettings, valueLine } from '../harness/fixtures';
import { AssetRequest } from '../harness/assets';

const harness = useEditorHarness();

const shown = (page: Page) => page.evaluate(() => window.editorHarness?.shownResults());
const cell = (page: Page, line: number) =>
  page.locator('.cm-line').nth(line - 1).locator('.cm-pellan-cell');

test('the harness page is not among the embedded pages', async () => {
  const program = process.env.PELLAN_ASSET_REQUEST;
  expect(program, 'PELLAN_ASSET_REQUEST names pellan-asset-request').toBeTruthy();
  const assets = new AssetRequest(program as string);
  try {
    // An unknown path is answered with the main page, never with the harness.
    const served = await assets.serve(harnessPath);
    expect(served.body.toString('utf8')).not.toContain('harness');
  } finally {
    assets.close();
  }
  expect(harness.policy).toMatch(/script-src 'self'/);
});

describe('results land on their lines', () => {
  test('a line typed above while the reply is in flight stays empty; the reply lands below it', async () => {
    const { page, shell } = await harness.open({
      doc: 'a = 2\na * 3',
      script: { get_settings: { value: testSettings() }, evaluate: { hold: true } },
    });
    const request = await shell.waitForCall('evaluate');
    expect(request.args).toEqual({ src: 'a = 2\na * 3', sheetId: null });
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('x = 1');
    await page.keyboard.press('Enter');
    // On a busy machine the typing may also have been evaluated halfway.
    const typed = { src: 'x = 1\na = 2\na * 3', sheetId: null };
    await expect.poll(async () => (await shell.calls('evaluate')).at(-1)?.args).toEqual(typed);
    const halfway = (await shell.calls('evaluate')).length - 2;
    await shell.release('evaluate', { value: [valueLine('2'), valueLine('6')] });
    await expect.poll(() => shown(page)).toEqual([[2, '2'], [3, '6']]);
    for (let i = 0; i < halfway; i++) await shell.release('evaluate', { error: 'dropped' });
    // The typing's own request replaces it, placed the same way.
    await shell.release('evaluate', { value: [valueLine('1'), valueLine('2'), valueLine('6')] });
    await expect.poll(() => shown(page)).toEqual([[1, '1'], [2, '2'], [3, '6']]);
  });

  test('an older reply that comes back last is dropped', async () => {
    const { page, shell } = await harness.open({
      doc: '1 + 1',
      script: { get_settings: { value: testSettings() }, evaluate: { hold: true } },
    });
    await shell.waitForCall('evaluate');
    await page.keyboard.press('End');
    await page.keyboard.type('0');
    await shell.waitForCall('evaluate', 2);
    // The newer request answers first; the older reply then changes nothing.
    await page.evaluate(() => {
      const held = window.__PELLAN_FAKE_SHELL__.held;
      held.reverse();
    });
    await shell.release('evaluate', { value: [valueLine('11')] });
    await expect.poll(() => shown(page)).toEqual([[1, '11']]);
    await shell.release('evaluate', { value: [valueLine('2')] });
    await page.waitForTimeout(50);
    expect(await shown(page)).toEqual([[1, '11']]);
    expect(await page.evaluate(() => window.editorHarness?.pendingRequests())).toBe(0);
  });

  test('a failed evaluation is logged and the results stay', async () => {
    const { page, shell, console } = await harness.open({
      doc: '2 * 3',
      script: {
        get_settings: { value: testSettings() },
        evaluate: [{ value: [valueLine('6')] }, { error: 'Command evaluate not found' }],
      },
    });
    await expect.poll(() => shown(page)).toEqual([[1, '6']]);
    await page.keyboard.press('End');
    await page.keyboard.type(' ');
    await shell.waitForCall('evaluate', 2);
    await expect.poll(() => console.some((line) => line.includes('evaluate failed'))).toBe(true);
    expect(await shown(page)).toEqual([[1, '6']]);
  });
});

describe('copying a result', () => {
  test('a click copies through the clipboard, shows “Copied” for 1400 ms and announces the display', async () => {
    const { page, shell } = await harness.open({
      doc: '1.5 GB in MB',
      script: {
        get_settings: { value: testSettings({ copyAs: 'plain' }) },
        evaluate: { value: [valueLine('1,500 MB', '1,500', '1500', 'MB')] },
      },
    });
    const result = page.locator('.cm-pellan-result');
    await expect.poll(() => result.textContent()).toBe('1,500 MB');
    expect(await result.getAttribute('aria-label')).toBe('Copy 1,500 MB');
    // The cell's changes of `data-copied`, with their times, from before the click on.
    await page.evaluate(() => {
      const cell = document.querySelector('.cm-pellan-cell') as HTMLElement;
      const changes: Array<[string | null, number]> = [];
      Object.assign(window, { copiedChanges: changes });
      new MutationObserver(() => changes.push([cell.getAttribute('data-copied'), performance.now()])).observe(cell, {
        attributeFilter: ['data-copied'],
      });
    });
    const changes = () => page.evaluate(() => (window as unknown as { copiedChanges: Array<[string | null, number]> }).copiedChanges);
    const selection = await page.evaluate(() => window.editorHarness?.view.state.selection.main.head);
    await result.click();
    const written = await shell.waitForCall('plugin:clipboard|write_text');
    expect(written.args).toEqual({ text: '1500 MB' });
    await expect.poll(() => cell(page, 1).getAttribute('data-copied')).toBe('ok');
    expect(await page.locator('.cm-pellan-chip span').textContent()).toBe('Copied');
    await expect.poll(() => page.locator('#announcer').textContent()).toBe('Copied 1,500 MB');
    // The click moved neither the cursor nor the focus.
    expect(await page.evaluate(() => window.editorHarness?.view.state.selection.main.head)).toBe(selection);
    expect(await page.evaluate(() => window.editorHarness?.view.hasFocus)).toBe(true);
    await expect.poll(async () => (await changes()).length, { timeout: 5000 }).toBe(2);
    const [[copied, shownAt], [after, hiddenAt]] = (await changes()) as [[string | null, number], [string | null, number]];
    expect([copied, after]).toEqual(['ok', null]);
    expect(hiddenAt - shownAt).toBeGreaterThan(1350);
    expect(await page.locator('.cm-pellan-chip').isVisible()).toBe(false);
  });

  test('a failed write shows “Copy failed” without the check mark, and the next click tries again', async () => {
    const { page, shell, console } = await harness.open({
      doc: '6',
      script: {
        get_settings: { value: testSettings() },
        evaluate: { value: [valueLine('6')] },
        'plugin:clipboard|write_text': [{ error: 'no clipboard' }, { value: null }],
      },
    });
    const result = page.locator('.cm-pellan-result');
    await result.click();
    await expect.poll(() => cell(page, 1).getAttribute('data-copied')).toBe('failed');
    expect(await page.locator('.cm-pellan-chip span').textContent()).toBe('Copy failed');
    expect(await page.locator('.cm-pellan-chip svg').isVisible()).toBe(false);
    await expect.poll(() => page.locator('#announcer').textContent()).toBe('Copy failed');
    expect(console.some((line) => line.includes('copy failed'))).toBe(true);
    await result.click();
    await expect.poll(() => cell(page, 1).getAttribute('data-copied')).toBe('ok');
    expect(await shell.calls('plugin:clipboard|write_text')).toHaveLength(2);
  });

  test('a result that changes while its chip shows loses the chip, and a click then copies the new result', async () => {
    const { page, shell } = await harness.open({
      doc: '6',
      script: { get_settings: { value: testSettings() }, evaluate: { value: [valueLine('6')] } },
    });
    const result = page.locator('.cm-pellan-result');
    await result.click();
    await expect.poll(() => cell(page, 1).getAttribute('data-copied')).toBe('ok');
    await shell.answer('evaluate', { value: [valueLine('7')] });
    await page.evaluate(() => window.editorHarness?.evaluateNow());
    await expect.poll(() => result.textContent()).toBe('7');
    expect(await cell(page, 1).getAttribute('data-copied')).toBe(null);
    expect(await result.getAttribute('title')).toBe('7');
    expect(await result.getAttribute('aria-label')).toBe('Copy 7');
    await result.click();
    await expect.poll(async () => (await shell.calls('plugin:clipboard|write_text')).map((call) => call.args)).toEqual([
      { text: '6' },
      { text: '7' },
    ]);
    await expect.poll(() => page.locator('#announcer').textContent()).toBe('Copied 7');
  });

  test('result texts go into the page as text, never as markup', async () => {
    const markup = '<img class="injected" src=x onerror="document.body.dataset.ran=1">';
    const { page } = await harness.open({
      doc: 'x\ny',
      script: { get_settings: { value: testSettings() }, evaluate: { value: [valueLine(markup), errorLine(markup)] } },
    });
    await expect.poll(() => page.locator('.cm-pellan-result').textContent()).toBe(markup);
    await page.locator('.cm-pellan-error').hover();
    await expect.poll(() => page.locator('#error-tip').textContent()).toBe(markup);
    expect(await page.locator('img.injected').count()).toBe(0);
  });
});

describe('the error tip', () => {
  const lines = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`).join('\n');
  const results = Array.from({ length: 12 }, () => errorLine('Unknown word “line”'));
  const open = () =>
    harness.open({
      doc: lines,
      viewport: { width: 700, height: 420 },
      script: { get_settings: { value: testSettings() }, evaluate: { value: results } },
    });
  const boxes = (page: Page, line: number) =>
    page.evaluate((n) => {
      const button = document.querySelectorAll('.cm-pellan-error')[n - 1] as HTMLElement;
      const tip = document.getElementById('error-tip') as HTMLElement;
      return { button: button.getBoundingClientRect().toJSON(), tip: tip.getBoundingClientRect().toJSON(), hidden: tip.hidden };
    }, line);

  test('opens below its button with the right edges aligned, and above it near the bottom edge', async () => {
    const { page } = await open();
    const buttons = page.locator('.cm-pellan-error');
    await expect.poll(() => buttons.count()).toBe(12);
    await buttons.nth(0).hover();
    const top = await boxes(page, 1);
    expect(top.hidden).toBe(false);
    expect(top.tip.top).toBeCloseTo(top.button.bottom + 4, 0);
    expect(top.tip.right).toBeCloseTo(top.button.right, 0);
    expect(top.tip.width).toBe(230);
    expect(await buttons.nth(0).getAttribute('aria-describedby')).toBe('error-tip');

    await buttons.nth(11).hover();
    const bottom = await boxes(page, 12);
    expect(bottom.tip.bottom).toBeCloseTo(bottom.button.top - 4, 0);
    expect(await buttons.nth(0).getAttribute('aria-describedby')).toBeNull();
    await page.mouse.move(10, 10);
    expect((await boxes(page, 12)).hidden).toBe(true);
  });

  test('a click pins it; Escape closes it and reaches nothing else on the page', async () => {
    const { page } = await open();
    const button = page.locator('.cm-pellan-error').first();
    await button.click();
    await page.mouse.move(10, 10);
    expect((await boxes(page, 1)).hidden).toBe(false);
    await page.keyboard.press('Escape');
    expect((await boxes(page, 1)).hidden).toBe(true);
    expect(await page.evaluate(() => window.editorHarness?.keysSeen)).toEqual([]);
    // With no tip open, Escape goes on to the page.
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => window.editorHarness?.keysSeen)).toEqual(['Escape']);
  });

  test('a second click closes a pinned tip, and hovering another button moves it there unpinned', async () => {
    const { page } = await open();
    const buttons = page.locator('.cm-pellan-error');
    await buttons.nth(0).click();
    await buttons.nth(0).click();
    expect((await boxes(page, 1)).hidden).toBe(true);
    await buttons.nth(0).click();
    await buttons.nth(1).hover();
    expect(await buttons.nth(1).getAttribute('aria-describedby')).toBe('error-tip');
    await page.mouse.move(10, 10);
    expect((await boxes(page, 2)).hidden).toBe(true);
  });

  test('scrolling the sheet closes it, and so does editing its line into another result', async () => {
    const { page, shell } = await open();
    const buttons = page.locator('.cm-pellan-error');
    await buttons.nth(0).click();
    await page.evaluate(() => window.editorHarness?.view.scrollDOM.scrollBy(0, 40));
    await expect.poll(async () => (await boxes(page, 1)).hidden).toBe(true);

    await buttons.nth(0).click();
    await shell.answer('evaluate', { value: [valueLine('1'), ...results.slice(1)] });
    await page.evaluate(() => window.editorHarness?.evaluateNow());
    await expect.poll(() => page.evaluate(() => document.getElementById('error-tip')?.hidden)).toBe(true);
  });

  test('an error that changes closes its pinned tip, and the tip then tells the new reason', async () => {
    const { page, shell } = await open();
    const button = page.locator('.cm-pellan-error').first();
    await button.click();
    await expect.poll(() => page.locator('#error-tip').textContent()).toBe('Unknown word “line”');
    await shell.answer('evaluate', { value: [errorLine('Division by zero'), ...results.slice(1)] });
    await page.evaluate(() => window.editorHarness?.evaluateNow());
    await expect.poll(() => page.evaluate(() => document.getElementById('error-tip')?.hidden)).toBe(true);
    await page.mouse.move(0, 0);
    await button.hover();
    await expect.poll(() => page.locator('#error-tip').textContent()).toBe('Division by zero');
  });

  test('a line without an error text explains itself', async () => {
    const { page } = await harness.open({
      doc: 'x',
      script: { get_settings: { value: testSettings() }, evaluate: { value: [{ ...errorLine(''), error: null }] } },
    });
    await page.locator('.cm-pellan-error').hover();
    expect(await page.locator('#error-tip').textContent()).toBe('This line has no result.');
  });
});

describe('the editor and its settings', () => {
  const rowHeight = (page: Page) =>
    page.evaluate(() => (document.querySelector('.cm-line') as HTMLElement).getBoundingClientRect().height);

  // The component's own base styles are just as specific; the sheet's must win each time.
  test('the sheet theme wins over the component’s own styles', async () => {
    const { page } = await harness.open({
      doc: '(2 + 3) * 4',
      script: { get_settings: { value: testSettings({ lineNumbers: true }) }, evaluate: { value: [valueLine('20')] } },
    });
    await page.keyboard.press('Control+Home');
    const styles = await page.evaluate(() => {
      const style = (selector: string) => getComputedStyle(document.querySelector(selector) as Element);
      return {
        outline: style('.cm-editor').outlineStyle,
        scrollerFont: style('.cm-scroller').fontFamily,
        scrollerLine: style('.cm-scroller').lineHeight,
        contentPadding: style('.cm-content').paddingTop,
        lineLeft: style('.cm-line').paddingLeft,
        activeLine: style('.cm-activeLine').backgroundImage.startsWith('linear-gradient'),
        gutterBorder: style('.cm-gutters').borderRightWidth,
        gutterBackground: style('.cm-gutters').backgroundColor,
        activeGutter: style('.cm-activeLineGutter').backgroundColor,
        bracket: style('.cm-matchingBracket').backgroundColor,
      };
    });
    expect(styles).toEqual({
      outline: 'none',
      scrollerFont: '"JetBrains Mono", ui-monospace, Menlo, monospace',
      scrollerLine: '21px',
      contentPadding: '18px',
      lineLeft: '24px',
      activeLine: true,
      gutterBorder: '0px',
      gutterBackground: 'rgb(255, 255, 255)',
      activeGutter: 'rgb(242, 246, 253)',
      bracket: 'rgb(232, 232, 228)',
    });
  });

  test('a new font size changes the rows at once and keeps text, selection and undo history', async () => {
    const { page, shell } = await harness.open({
      doc: '1 + 1',
      script: { get_settings: { value: testSettings({ fontSize: 13, lineSpacing: 'compact' }) }, evaluate: { value: [emptyLine] } },
    });
    expect(await rowHeight(page)).toBe(20);
    await page.keyboard.press('End');
    await page.keyboard.type('0');
    await shell.emit('settings-changed', testSettings({ fontSize: 18, lineSpacing: 'comfortable' }));
    await expect.poll(() => rowHeight(page)).toBe(39);
    const style = await page.locator('.cm-editor').getAttribute('style');
    expect(style).toContain('--row-h: 39px; --text-lh: 27px; --row-pad-top: 6px; --row-pad-bottom: 6px');
    expect(style).toContain('--pellan-results-width: min(max(200px, calc(8ch + 52px)), 40vw)');
    await page.keyboard.press('Control+z');
    expect(await page.evaluate(() => window.editorHarness?.view.state.doc.toString())).toBe('1 + 1');
  });

  test.each([
    ['numbers without a current-line mark in the gutter', { lineNumbers: true, highlightCurrentLine: false }, 1, 0, 0],
    ['the current-line tint without a gutter', { lineNumbers: false, highlightCurrentLine: true }, 0, 0, 1],
    ['numbers with the current line marked in both', { lineNumbers: true, highlightCurrentLine: true }, 1, 1, 1],
  ])('%s', async (_name, change, gutters, gutterMarks, lineMarks) => {
    const { page } = await harness.open({
      doc: '1\n2',
      script: { get_settings: { value: testSettings(change) }, evaluate: { value: [] } },
    });
    expect(await page.locator('.cm-gutters').count()).toBe(gutters);
    expect(await page.locator('.cm-activeLineGutter').count()).toBe(gutterMarks);
    expect(await page.locator('.cm-activeLine').count()).toBe(lineMarks);
  });

  test('without highlighting every token is in the text colour, headers still bold', async () => {
    const { page } = await harness.open({
      doc: '# Budget\nx = 5 km // note',
      script: { get_settings: { value: testSettings({ syntaxHighlighting: false }) }, evaluate: { value: [] } },
    });
    const look = (selector: string) =>
      page.evaluate((s) => {
        const style = getComputedStyle(document.querySelector(s) as Element);
        return [style.color, style.fontWeight, style.fontStyle];
      }, selector);
    const ink = await page.evaluate(() => getComputedStyle(document.body).color);
    expect(await look('.tok-comment')).toEqual([ink, '400', 'normal']);
    expect(await look('.tok-variable')).toEqual([ink, '400', 'normal']);
    expect(await look('.tok-header')).toEqual([ink, '600', 'normal']);
  });

  test('a long line wraps left of the results column', async () => {
    const long = Array.from({ length: 40 }, (_, i) => `${i} +`).join(' ') + ' 1';
    const { page } = await harness.open({
      doc: long,
      script: { get_settings: { value: testSettings() }, evaluate: { value: [valueLine('820')] } },
    });
    await expect.poll(() => shown(page)).toEqual([[1, '820']]);
    const layout = await page.evaluate(() => {
      const line = document.querySelector('.cm-line') as HTMLElement;
      const rows: DOMRect[] = [];
      const texts = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      for (let text = texts.nextNode(); text; text = texts.nextNode()) {
        if (text.parentElement?.closest('.cm-pellan-anchor')) continue;
        const range = document.createRange();
        range.selectNodeContents(text);
        rows.push(...Array.from(range.getClientRects()));
      }
      return {
        rows: new Set(rows.map((r) => Math.round(r.top))).size,
        textRight: Math.max(...rows.map((r) => r.right)),
        cellLeft: (document.querySelector('.cm-pellan-cell') as HTMLElement).getBoundingClientRect().left,
      };
    });
    expect(layout.rows).toBeGreaterThan(1);
    expect(layout.textRight).toBeLessThan(layout.cellLeft);
  });

  test.each<[string, string, number, number, string]>([
    ['a plain character', 'a = 12', 6, 6, 'a = 1'],
    ['a plain character before a space', 'a = 12 km', 6, 6, 'a = 1 km'],
    ['a space after text', 'a =  ', 5, 5, 'a = '],
    ['leading spaces, an indentation unit', '    x', 4, 4, '  x'],
    ['a line start, joining the lines', 'x\ny', 2, 2, 'xy'],
    ['a character outside the basic plane', 'a😀', 3, 3, 'a'],
    ['a letter before a combining mark', 'e\u0301x', 1, 1, '\u0301x'],
    ['a selection', 'abc', 1, 3, 'a'],
  ])('Backspace after %s', async (_name, doc, anchor, head, after) => {
    const { page } = await harness.open({ doc, script: { get_settings: { value: testSettings() }, evaluate: { value: [] } } });
    await page.evaluate(
      ([from, to]) => {
        const { view } = window.editorHarness as NonNullable<typeof window.editorHarness>;
        view.focus();
        view.dispatch({ selection: { anchor: from as number, head: to as number } });
      },
      [anchor, head],
    );
    await page.keyboard.press('Backspace');
    await expect.poll(() => page.evaluate(() => window.editorHarness?.view.state.doc.toString())).toBe(after);
    await page.keyboard.press('Control+z');
    await expect.poll(() => page.evaluate(() => window.editorHarness?.view.state.doc.toString())).toBe(doc);
  });

  // WebKitGTK keeps every undo step of its own edits for the life of the page; the browser
  // here keeps such steps too, so its undo command says whether it made an edit.
  test('typing, deleting and undoing leave no edit to the browser', async () => {
    const { page } = await harness.open({ doc: 'a = 1', script: { get_settings: { value: testSettings() }, evaluate: { value: [] } } });
    await page.keyboard.press('End');
    await page.keyboard.type(' + 2€ x');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await page.keyboard.type('b');
    await expect.poll(() => page.evaluate(() => window.editorHarness?.view.state.doc.toString())).toBe('a = 1 + 2€\nb');
    expect(await page.evaluate(() => document.queryCommandEnabled('undo'))).toBe(false);
    // The editor's own history undoes all of it.
    const text = () => page.evaluate(() => window.editorHarness?.view.state.doc.toString());
    for (let press = 0; press < 12 && (await text()) !== 'a = 1'; press++) await page.keyboard.press('Control+z');
    expect(await text()).toBe('a = 1');
  });

  test('Tab moves the focus out of the editor and inserts nothing', async () => {
    const { page } = await harness.open({ doc: 'x', script: { get_settings: { value: testSettings() }, evaluate: { value: [] } } });
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('after-sheet');
    expect(await page.evaluate(() => window.editorHarness?.view.state.doc.toString())).toBe('x');
  });

  test('only the lines in view carry marks and results; scrolling marks the lines that come into view', async () => {
    const doc = Array.from({ length: 3000 }, (_, i) => `v${i} = ${i}`).join('\n');
    const results = Array.from({ length: 3000 }, (_, i) => valueLine(String(i)));
    const { page } = await harness.open({ doc, script: { get_settings: { value: testSettings() }, evaluate: { value: results } } });
    await expect.poll(() => page.locator('.cm-pellan-cell').count()).toBeGreaterThan(0);
    const drawn = () =>
      page.evaluate(() => ({
        marks: document.querySelectorAll('.tok-variable').length,
        cells: document.querySelectorAll('.cm-pellan-cell').length,
      }));
    const top = await drawn();
    expect(top.marks).toBeLessThan(200);
    expect(top.cells).toBeLessThan(200);
    await page.evaluate(() => {
      const { view } = window.editorHarness as NonNullable<typeof window.editorHarness>;
      view.dispatch({ selection: { anchor: view.state.doc.line(2500).from }, scrollIntoView: true });
    });
    await expect.poll(() => page.locator('.tok-variable', { hasText: 'v2500' }).count()).toBe(1);
    expect(await page.locator('.tok-variable', { hasText: /^v1$/ }).count()).toBe(0);
  });
});
