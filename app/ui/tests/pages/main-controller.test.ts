// The main window's controller in Chromium with the fake shell: the start-up order and its
// failure, opening sheets, stale replies, a folder switch, renames and deletes through the
// queue, appended lines, and outside changes of the shown sheet.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { Script } from '../harness/fake-shell';
import { testSettings, testSheet, testStatus, valueLine } from '../harness/fixtures';
import { usePages } from '../harness/pages';

const pages = usePages();

const sevenEvents = [
  'settings-changed',
  'sheets-changed',
  'sheet-changed-on-disk',
  'sheet-file-problem',
  'append-line',
  'new-sheet-requested',
  'update-status',
];

// The editor's text, read from the view the page made.
const docText = (page: Page) =>
  page.evaluate(() => {
    const content = document.querySelector('.cm-content') as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } };
    return content.cmTile.root.view.state.doc.toString();
  });
const text = (page: Page, selector: string) => page.locator(selector).textContent();
const rows = (page: Page) => page.locator('.sheet-item').evaluateAll((items) => items.map((item) => item.getAttribute('data-id')));
const results = (page: Page) => page.locator('.cm-pellan-result').allTextContents();
const noticeShown = (page: Page) =>
  page.evaluate(() => {
    const notice = document.getElementById('notice') as HTMLElement;
    return notice.hidden ? null : notice.textContent;
  });

function mainScript(change: Script = {}): Script {
  return {
    get_settings: { value: testSettings() },
    update_status: { value: testStatus() },
    initial_sheet: { value: testSheet('Budget') },
    list_sheets: { value: [testSheet('Budget'), testSheet('Notes'), testSheet('Misc')] },
    open_sheet: { value: 'rent 800' },
    evaluate: { value: [valueLine('800')] },
    save_sheet: { value: null },
    ...change,
  };
}

async function openMain(change: Script = {}) {
  const opened = await pages.open('/index.html', { script: mainScript(change) });
  return opened;
}

async function shownSheet(page: Page, name: string) {
  await expect.poll(() => text(page, '#sheet-name')).toBe(name);
}

async function typeAtEnd(page: Page, typed: string) {
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(typed);
}

describe('start-up', () => {
  test('the seven events, the settings and the sheets asked at once, the first sheet evaluated as it opens, and in front of the list', async () => {
    const { page, shell } = await openMain({
      initial_sheet: { value: testSheet('Fresh') },
      list_sheets: { value: [testSheet('Budget')] },
      open_sheet: { value: 'a = 2\na * 3' },
      evaluate: { value: [valueLine('2'), valueLine('6')] },
    });
    await expect.poll(() => results(page)).toEqual(['2', '6']);
    const calls = (await shell.calls()).filter((call) => !call.command.startsWith('plugin:') || call.command === 'plugin:event|listen');
    const names = calls.map((call) => call.command);

    // Subscribed before the list is read, so no change after it passes unheard.
    expect(calls.slice(0, 7).map((call) => (call.args as { event: string }).event).sort()).toEqual([...sevenEvents].sort());
    expect(names.slice(7, 10)).toEqual(['get_settings', 'initial_sheet', 'list_sheets']);
    const rest = calls.slice(10);
    expect(rest.map((call) => call.command).sort()).toEqual(['evaluate', 'open_sheet', 'update_status']);
    expect(rest.filter((call) => call.command !== 'update_status')).toEqual([
      { command: 'open_sheet', args: { id: 'Fresh' } },
      { command: 'evaluate', args: { src: 'a = 2\na * 3', sheetId: 'Fresh', packed: true } },
    ]);
    expect(await page.title()).toBe('Fresh – Pellan');
    expect(await text(page, '#save-status')).toBe('Saved');
    expect(await text(page, '#line-count')).toBe('2 lines');
    expect(await rows(page)).toEqual(['Fresh', 'Budget']);
    expect(await page.evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);
  });

  test('the first sheet is opened and evaluated while the settings are still on their way, and shown with its results', async () => {
    const { page, shell } = await openMain({
      get_settings: { hold: true },
      open_sheet: { value: 'a = 2\na * 3' },
      evaluate: { value: [valueLine('2'), valueLine('6')] },
    });
    await shell.waitForCall('evaluate');
    expect((await shell.calls('open_sheet')).map((call) => call.args)).toEqual([{ id: 'Budget' }]);
    expect(await results(page)).toEqual([]);
    await shell.release('get_settings', { value: testSettings() });
    await expect.poll(() => results(page)).toEqual(['2', '6']);
    expect(await shell.calls('evaluate')).toHaveLength(1);
    expect(await page.evaluate(() => performance.getEntriesByName('pellan:first-results', 'mark').length)).toBe(1);
  });

  test('a backend that opens the first sheet with its entry gives its text and results in that one reply', async () => {
    const { page, shell } = await openMain({
      initial_sheet: {
        value: {
          entry: testSheet('Fresh'),
          text: 'a = 2\r\na * 3\r\n',
          results: { results: [valueLine('2'), valueLine('6'), { ...valueLine(''), kind: 'empty', display: null, copy: null }], lines: [0, 1, 2] },
        },
      },
      list_sheets: { value: [testSheet('Budget')] },
    });
    await expect.poll(() => results(page)).toEqual(['2', '6']);
    expect((await shell.calls('initial_sheet')).map((call) => call.args)).toEqual([{ open: true, calculateUpTo: 64 * 1024 * 1024 }]);
    expect(await shell.calls('open_sheet')).toEqual([]);
    expect(await shell.calls('evaluate')).toEqual([]);
    expect(await docText(page)).toBe('a = 2\na * 3\n');
    expect(await page.title()).toBe('Fresh – Pellan');
    expect(await text(page, '#save-status')).toBe('Saved');
    expect(await rows(page)).toEqual(['Fresh', 'Budget']);
    // The next edit is evaluated as any other.
    await typeAtEnd(page, '1');
    await expect.poll(async () => (await shell.calls('evaluate')).at(-1)?.args).toEqual({ src: 'a = 2\na * 3\n1', sheetId: 'Fresh', packed: true });
  });

  test('a first sheet the backend could not open is shown empty and unsavable, with the backend’s reason', async () => {
    const failure = 'Couldn\'t read “Fresh”: stream did not contain valid UTF-8';
    const { page, shell } = await openMain({ initial_sheet: { value: { entry: testSheet('Fresh'), openError: failure } } });
    await shownSheet(page, 'Fresh');
    expect(await text(page, '#save-status')).toMatch(/^Not saved/);
    expect(await page.locator('#save-status').getAttribute('title')).toBe(
      `Couldn’t open this sheet: ${failure}. Changes won’t be saved.`,
    );
    expect(await docText(page)).toBe('');
    expect(await shell.calls('open_sheet')).toEqual([]);
  });

  test('the layout is drawn with the first sheet and its results, or empty when the sheet is slow to come', async () => {
    const drawn = (page: Page) => page.evaluate(() => getComputedStyle(document.getElementById('app') as HTMLElement).visibility);
    const quick = await openMain({ open_sheet: { value: 'a = 2' }, evaluate: { value: [valueLine('2')] } });
    await expect.poll(() => results(quick.page)).toEqual(['2']);
    expect(await drawn(quick.page)).toBe('visible');
    expect(await quick.page.evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);

    const slow = await openMain({ initial_sheet: { hold: true } });
    await slow.shell.waitForCall('initial_sheet');
    await expect.poll(() => drawn(slow.page)).toBe('visible');
    // Held back for the half second a first sheet may take, on the page's own clock: a busy
    // machine can take that long to tell the test of the call.
    const heldMs = await slow.page.evaluate(() => {
      const start = performance.getEntriesByName('pellan:start')[0]?.startTime ?? NaN;
      const shown = performance.getEntriesByName('pellan:layout-shown')[0]?.startTime ?? NaN;
      return shown - start;
    });
    expect(heldMs).toBeGreaterThanOrEqual(490);
    expect(await text(slow.page, '#sheet-name')).toBe('');
    await slow.shell.release('initial_sheet', { value: testSheet('Budget') });
    await expect.poll(() => results(slow.page)).toEqual(['800']);
    expect(await text(slow.page, '#sheet-name')).toBe('Budget');
  });

  test('a failed step shows “Failed to start” with its reason, and the events subscribed still act', async () => {
    const failure = "Couldn't read the sheets folder /home/pellan/sheets: Permission denied";
    const { page, shell, logged } = await openMain({ list_sheets: { error: failure } });
    await expect.poll(() => text(page, '#save-status')).toBe('Failed to start');
    expect(await page.locator('#save-status').getAttribute('title')).toBe(failure);
    expect(logged.some((line) => line.includes('start failed'))).toBe(true);
    await shell.emit('sheets-changed', [testSheet('Later')]);
    await expect.poll(() => rows(page)).toEqual(['Later']);
  });
});

describe('opening sheets', () => {
  test('a first open that fails shows the sheet empty and unsavable, and typing evaluates without its id', async () => {
    const failure = 'There\'s no sheet called “Budget”';
    const { page, shell } = await openMain({ open_sheet: { error: failure }, evaluate: { value: [valueLine('2')] } });
    await shownSheet(page, 'Budget');
    expect(await text(page, '#save-status')).toMatch(/^Not saved/);
    expect(await page.locator('#save-status').getAttribute('title')).toBe(
      `Couldn’t open this sheet: ${failure}. Changes won’t be saved.`,
    );
    expect(await text(page, '#line-count')).toBe('1 line');
    await typeAtEnd(page, '1+1');
    await expect.poll(async () => (await shell.calls('evaluate')).at(-1)?.args).toEqual({ src: '1+1', sheetId: null, packed: true });
    await page.waitForTimeout(700);
    expect(await shell.calls('save_sheet')).toEqual([]);
    expect(await text(page, '#save-status')).toMatch(/^Not saved/);
  });

  test('another sheet that fails to open leaves the shown one, whose edits the flush saved first', async () => {
    const { page, shell } = await openMain({
      open_sheet: [{ value: 'rent 800' }, { error: 'Couldn\'t read “Notes”: Input/output error' }],
    });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '!');
    await page.locator('.sheet-item[data-id="Notes"] .sheet-open').click();
    await expect.poll(() => noticeShown(page)).toBe('Couldn’t open that sheet: Couldn\'t read “Notes”: Input/output error');
    const calls = (await shell.calls()).map((call) => call.command);
    expect(calls.indexOf('save_sheet')).toBeLessThan(calls.lastIndexOf('open_sheet'));
    expect((await shell.calls('save_sheet'))[0]?.args).toEqual({ id: 'Budget', text: 'rent 800!' });
    expect(await text(page, '#sheet-name')).toBe('Budget');
    expect(await docText(page)).toBe('rent 800!');
  });

  test('a reply for a showing that has been replaced is dropped', async () => {
    const { page, shell } = await openMain({
      open_sheet: [{ value: 'old' }, { value: 'new' }],
      evaluate: { hold: true },
    });
    await shell.waitForCall('evaluate');
    await page.locator('.sheet-item[data-id="Notes"] .sheet-open').click();
    await shell.waitForCall('evaluate', 2);
    await shownSheet(page, 'Notes');
    await shell.release('evaluate', { value: [valueLine('stale')] });
    await page.waitForTimeout(100);
    expect(await results(page)).toEqual([]);
    await shell.release('evaluate', { value: [valueLine('fresh')] });
    await expect.poll(() => results(page)).toEqual(['fresh']);
  });
});

describe('a switch right after typing', () => {
  const commands = async (shell: { calls(command?: string): Promise<Array<{ command: string; args: unknown }>> }) =>
    (await shell.calls()).filter((call) => ['evaluate', 'save_sheet', 'open_sheet', 'create_sheet'].includes(call.command));

  // The typing and the switch in one turn of the page, so the evaluate of the typed text is
  // still waiting for its 30 ms when the switch comes.
  test.each([
    ['a click on another row', 'click', 'Notes'],
    ['the new-sheet key', 'key', 'Untitled'],
  ])('%s: the sheet left gets its newest text evaluated and saved before the next is read', async (_name, act, next) => {
    const { page, shell } = await openMain({
      open_sheet: [{ value: 'rent 800' }, { value: 'notes' }],
      create_sheet: { value: testSheet('Untitled') },
    });
    await shownSheet(page, 'Budget');
    await shell.waitForCall('evaluate');
    await page.evaluate((switching) => {
      const content = document.querySelector('.cm-content') as unknown as {
        cmTile: { root: { view: { state: { doc: { length: number } }; dispatch(transaction: object): void } } };
      };
      const { view } = content.cmTile.root;
      view.dispatch({ changes: { from: view.state.doc.length, insert: ' keepme' }, userEvent: 'input.type' });
      if (switching === 'click') (document.querySelector('.sheet-item[data-id="Notes"] .sheet-open') as HTMLElement).click();
      else document.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true }));
    }, act);
    await expect.poll(() => docText(page)).toBe('notes');
    const calls = (await commands(shell)).map((call) => `${call.command} ${JSON.stringify(call.args)}`);
    const nextOpen = calls.indexOf(`open_sheet {"id":"${next}"}`);
    expect(nextOpen).toBeGreaterThan(0);
    expect(calls.slice(0, nextOpen)).toEqual(
      expect.arrayContaining([
        'evaluate {"src":"rent 800 keepme","sheetId":"Budget","packed":true}',
        'save_sheet {"id":"Budget","text":"rent 800 keepme"}',
      ]),
    );
  });

  test('a key typed before the click but arriving after the switch edits the sheet it was typed in', async () => {
    const { page, shell } = await openMain({ open_sheet: [{ value: 'rent 800' }, { value: 'notes' }, { value: 'rent 800!' }] });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '');
    // The event's time stamp is the moment it is made: before the click, as WebKit stamps a
    // key queued behind it.
    await page.evaluate(() => {
      (window as unknown as { lateKey: KeyboardEvent }).lateKey = new KeyboardEvent('keydown', { key: '!', bubbles: true, cancelable: true });
    });
    await page.locator('.sheet-item[data-id="Notes"] .sheet-open').click();
    await shownSheet(page, 'Notes');
    await expect.poll(() => docText(page)).toBe('notes');
    const delivered = await page.evaluate(() => document.querySelector('.cm-content')?.dispatchEvent((window as unknown as { lateKey: KeyboardEvent }).lateKey));
    expect(delivered).toBe(false); // taken from the sheet on screen
    await expect.poll(async () => (await shell.calls('save_sheet')).at(-1)?.args).toEqual({ id: 'Budget', text: 'rent 800!' });
    expect(await docText(page)).toBe('notes');
    // A key typed after the switch belongs to the sheet on screen.
    await page.keyboard.type('?');
    expect(await docText(page)).toBe('notes?');
    // Opening the first sheet again waits for that save.
    await page.locator('.sheet-item[data-id="Budget"] .sheet-open').click();
    await shownSheet(page, 'Budget');
    const order = (await commands(shell)).map((call) => `${call.command} ${JSON.stringify(call.args)}`);
    expect(order.indexOf('save_sheet {"id":"Budget","text":"rent 800!"}')).toBeLessThan(order.lastIndexOf('open_sheet {"id":"Budget"}'));
  });
});

test('a settings change re-evaluates the shown sheet; a new sheets folder shows its initial sheet', async () => {
  const { page, shell } = await openMain({
    initial_sheet: [{ value: testSheet('Budget') }, { value: testSheet('Elsewhere') }],
    list_sheets: [{ value: [testSheet('Budget')] }, { value: [testSheet('Elsewhere'), testSheet('Other')] }],
    open_sheet: [{ value: 'rent 800' }, { value: '2 + 2' }],
  });
  await shownSheet(page, 'Budget');
  await shell.waitForCall('evaluate');
  await shell.emit('settings-changed', testSettings({ decimals: 2 }));
  await shell.waitForCall('evaluate', 2);
  expect(await shell.calls('initial_sheet')).toHaveLength(1);

  await shell.emit('settings-changed', testSettings({ decimals: 2, sheetsFolder: '/home/pellan/Sync/sheets' }));
  await shownSheet(page, 'Elsewhere');
  expect((await shell.calls('open_sheet')).at(-1)?.args).toEqual({ id: 'Elsewhere' });
  expect(await docText(page)).toBe('2 + 2');
  expect(await rows(page)).toEqual(['Elsewhere', 'Other']);
});

test('Page Up and Ctrl+End near the bottom of a long sheet never scroll the page itself', async () => {
  const long = Array.from({ length: 120 }, (_, i) => `${i} + 1`).join('\n');
  const { page } = await openMain({ open_sheet: { value: long }, evaluate: { value: [] } });
  await shownSheet(page, 'Budget');
  const where = () =>
    page.evaluate(() => [
      document.scrollingElement?.scrollTop,
      document.scrollingElement ? document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight : null,
      document.querySelector('.titlebar')?.getBoundingClientRect().top,
    ]);
  expect(await where()).toEqual([0, 0, 0]);
  await page.locator('.cm-content').click();
  for (const key of ['Control+End', 'PageUp', 'PageUp', 'Control+End', 'PageDown', 'ArrowUp']) {
    await page.keyboard.press(key);
    expect(await where(), key).toEqual([0, 0, 0]);
  }
});

test('leaving the page saves a text typed less than 500 ms before, at once', async () => {
  const { page, shell } = await openMain();
  await shownSheet(page, 'Budget');
  await typeAtEnd(page, '5');
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
  await expect.poll(async () => (await shell.calls('save_sheet')).map((call) => call.args), { timeout: 400 }).toEqual([
    { id: 'Budget', text: 'rent 8005' },
  ]);
});

test('as the program quits the shell takes the editor’s text, with the keys that arrive after it asked', async () => {
  // The evaluate of the typed keys never comes back: the text travels all the same.
  const { page, shell } = await openMain();
  await page.evaluate(() => {
    const own = window as unknown as { keys: number };
    own.keys = 0;
    window.addEventListener('keydown', () => (own.keys += 1), true);
  });
  await shownSheet(page, 'Budget');
  await shell.answer('evaluate', { hold: true });
  await typeAtEnd(page, ' + 1');
  const asked = Date.now();
  // The shell has given the page two keys more than have reached it.
  await page.evaluate(() => {
    const own = window as unknown as {
      keys: number;
      handed?: Promise<unknown>;
      __PELLAN_HAND_OVER__: (keys: number) => Promise<unknown>;
    };
    own.handed = own.__PELLAN_HAND_OVER__(own.keys + 2);
  });
  // Keys a busy page receives only after the shell asked.
  await page.keyboard.type('0\n');
  const handed = await page.evaluate(() => (window as unknown as { handed: Promise<unknown> }).handed);
  expect(handed).toEqual({ sheets: [{ id: 'Budget', text: 'rent 800 + 10\n' }] });
  expect(Date.now() - asked).toBeLessThan(1000);
});

test('a sheet list naming the shown sheet otherwise renames it on screen; one without it leaves it shown', async () => {
  const { page, shell } = await openMain();
  await shownSheet(page, 'Budget');
  await shell.emit('sheets-changed', [testSheet('Budget', { name: 'Budget 2026' }), testSheet('Notes')]);
  await shownSheet(page, 'Budget 2026');
  expect(await page.title()).toBe('Budget 2026 – Pellan');
  await shell.emit('sheets-changed', [testSheet('Notes')]);
  await expect.poll(() => rows(page)).toEqual(['Notes']);
  expect(await docText(page)).toBe('rent 800');
});

// The faults: a file gone or not text showed "Saved", and the save that kept the user's
// version named no other one.
describe('outside writes', () => {
  test('a file gone or not text is said at once; a text from the file ends it', async () => {
    const { page, shell } = await openMain();
    await shownSheet(page, 'Budget');
    for (const [problem, status] of [['gone', 'File deleted – type to keep it'], ['not-text', 'File can’t be read as text']]) {
      await shell.emit('sheet-file-problem', { id: 'Budget', problem });
      await expect.poll(() => text(page, '#save-status')).toBe(status);
      expect(await text(page, '#notice')).toContain('“Budget”');
      await shell.emit('sheet-changed-on-disk', { id: 'Budget', text: 'rent 800' });
      await expect.poll(() => text(page, '#save-status')).toBe('Saved');
    }
    await shell.emit('sheet-file-problem', { id: 'Notes', problem: 'gone' });
    expect(await text(page, '#save-status')).toBe('Saved');
  });

  test('a sheet whose file isn’t text stays in the list', async () => {
    const { page, shell } = await openMain();
    await shownSheet(page, 'Budget');
    await shell.emit('sheet-file-problem', { id: 'Budget', problem: 'not-text' });
    await shell.emit('sheets-changed', [testSheet('Notes')]);
    await expect.poll(() => rows(page)).toEqual(['Notes', 'Budget']);
  });

  test('the save names the conflict copy it kept', async () => {
    const { page } = await openMain({ save_sheet: { value: { conflictCopy: 'Budget (conflict 2026-12-16 14.05)', conflictCopyIsText: true } } });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '5');
    await expect.poll(() => text(page, '#notice')).toBe(
      'Changed on another computer. Kept your version; the other one is in “Budget (conflict 2026-12-16 14.05)”.',
    );
  });

  test('a save that stopped at an outside text keeps the user’s version and saves it again', async () => {
    const { page, shell } = await openMain({ save_sheet: { value: { outsideText: 'rent 900' } } });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '5');
    await expect.poll(async () => (await shell.calls('save_sheet')).length, { timeout: 3000 }).toBeGreaterThanOrEqual(2);
    expect((await shell.calls('save_sheet')).map((call) => call.args)).toContainEqual({ id: 'Budget', text: 'rent 8005' });
    expect(await docText(page)).toBe('rent 8005');
    expect(await text(page, '#notice')).toContain('Kept your version.');
  });

  test('a sheet saved again under a free name follows it', async () => {
    const { page } = await openMain({ save_sheet: { value: { savedAs: 'Budget 2' } } });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '5');
    await shownSheet(page, 'Budget 2');
    expect(await text(page, '#notice')).toBe('“Budget” was deleted from the sheets folder. Your text is saved as “Budget 2”.');
  });
});

describe('renames and deletes run on the queue', () => {
  test('renaming the shown sheet saves its edits under the old id first; later saves use the new one', async () => {
    const { page, shell } = await openMain({ rename_sheet: { value: testSheet('Costs') } });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '0');
    await page.locator('#sheet-name').dblclick();
    const field = page.locator('.rename-input');
    await field.fill('Costs');
    await field.press('Enter');
    await shownSheet(page, 'Costs');
    const calls = (await shell.calls()).filter((call) => call.command === 'save_sheet' || call.command === 'rename_sheet');
    expect(calls).toEqual([
      { command: 'save_sheet', args: { id: 'Budget', text: 'rent 8000' } },
      { command: 'rename_sheet', args: { id: 'Budget', name: 'Costs' } },
    ]);
    expect(await page.title()).toBe('Costs – Pellan');
    expect(await rows(page)).toEqual(['Costs', 'Notes', 'Misc']);
    await typeAtEnd(page, '1');
    await expect.poll(async () => (await shell.calls('save_sheet')).at(-1)?.args).toEqual({ id: 'Costs', text: 'rent 80001' });
  });

  test.each([
    ['the title', async (page: Page) => page.locator('#sheet-name').dblclick(), 'Budget'],
    [
      'a row’s menu',
      async (page: Page) => {
        await page.locator('.sheet-item[data-id="Notes"]').click({ button: 'right' });
        await page.locator('.menu-item', { hasText: 'Rename' }).click();
      },
      'Notes',
    ],
  ])('a rename from %s leaves one row for the sheet, whether the new list or the reply comes first', async (_name, open, id) => {
    for (const listFirst of [true, false]) {
      const { page, shell } = await openMain({ rename_sheet: { hold: true } });
      await shownSheet(page, 'Budget');
      await open(page);
      await page.locator('.rename-input').fill('Costs');
      await page.keyboard.press('Enter');
      await shell.waitForCall('rename_sheet');
      const listed = ['Budget', 'Notes', 'Misc'].map((known) => (known === id ? 'Costs' : known));
      const list = listed.map((known) => testSheet(known));
      if (listFirst) await shell.emit('sheets-changed', list);
      await shell.release('rename_sheet', { value: testSheet('Costs') });
      await expect.poll(() => page.locator('.rename').count()).toBe(0);
      expect(await rows(page), `list first: ${listFirst}`).toEqual(listed);
      if (!listFirst) await shell.emit('sheets-changed', list);
      expect(await rows(page), `list first: ${listFirst}`).toEqual(listed);
      expect(await page.locator('.sheet-item[aria-current]').count()).toBe(1);
    }
  });

  test('Enter in the title’s rename gives the keyboard back to the editor', async () => {
    const { page } = await openMain({ rename_sheet: { value: testSheet('Costs') } });
    await shownSheet(page, 'Budget');
    await page.locator('#sheet-name').dblclick();
    await page.locator('.rename-input').fill('Costs');
    await page.keyboard.press('Enter');
    await shownSheet(page, 'Costs');
    await page.keyboard.type('0');
    expect(await docText(page)).toBe('rent 8000');
  });

  test.each([
    ['the shown sheet: the one after it is shown', ['Budget', 'Notes', 'Misc'], 'Budget', 'Notes', ['Notes', 'Misc']],
    ['the last sheet shown: the one before it is shown', ['Notes', 'Budget'], 'Budget', 'Notes', ['Notes']],
    ['a sheet not shown: only its row goes', ['Budget', 'Notes'], 'Notes', 'Budget', ['Budget']],
    ['the only sheet: a new one is made and shown', ['Budget'], 'Budget', 'Untitled', ['Untitled']],
  ])('deleting %s', async (_name, listed, deleted, next, after) => {
    const { page, shell } = await openMain({
      list_sheets: { value: listed.map((id) => testSheet(id)) },
      delete_sheet: { value: null },
      create_sheet: { value: testSheet('Untitled') },
    });
    await shownSheet(page, 'Budget');
    await page.locator(`.sheet-item[data-id="${deleted}"] .sheet-delete`).click();
    await page.locator('.confirm-delete').click();
    await shownSheet(page, next);
    await expect.poll(() => rows(page)).toEqual(after);
    expect(await shell.calls('delete_sheet')).toEqual([{ command: 'delete_sheet', args: { id: deleted } }]);
    expect((await shell.calls('open_sheet')).map((call) => (call.args as { id: string }).id)).toEqual(
      next === 'Budget' ? ['Budget'] : ['Budget', next],
    );
  });

  test('a failed delete of the shown sheet keeps it savable, and the row shows why', async () => {
    const { page, shell } = await openMain({ delete_sheet: { error: 'Couldn\'t move “Budget” to the Trash: busy' } });
    await shownSheet(page, 'Budget');
    await page.locator('.sheet-item[data-id="Budget"] .sheet-delete').click();
    await page.locator('.confirm-delete').click();
    await expect.poll(() => text(page, '.confirm-error')).toBe('Couldn’t delete: Couldn\'t move “Budget” to the Trash: busy');
    // The current text is saved again, and edits are saved as before.
    await expect.poll(async () => (await shell.calls('save_sheet')).at(-1)?.args).toEqual({ id: 'Budget', text: 'rent 800' });
    expect(await text(page, '#sheet-name')).toBe('Budget');
  });
});

describe('appended lines', () => {
  test('a line for the shown sheet goes onto a new last line and is saved at once', async () => {
    const { page, shell } = await openMain();
    await shownSheet(page, 'Budget');
    await shell.emit('append-line', { id: 'Budget', line: '12 * 3\n' });
    await expect.poll(async () => (await shell.calls('save_sheet')).at(-1)?.args, { timeout: 400 }).toEqual({
      id: 'Budget',
      text: 'rent 800\n12 * 3',
    });
    expect(await docText(page)).toBe('rent 800\n12 * 3');
    await expect.poll(() => text(page, '#save-status')).toBe('Saved');
  });

  test('a line for a sheet not shown opens that sheet first, then appends and saves', async () => {
    const { page, shell } = await openMain({ open_sheet: [{ value: 'rent 800' }, { value: 'notes\n' }] });
    await shownSheet(page, 'Budget');
    await shell.emit('append-line', { id: 'Notes', line: '5 km in m' });
    await shownSheet(page, 'Notes');
    await expect.poll(async () => (await shell.calls('save_sheet')).at(-1)?.args).toEqual({ id: 'Notes', text: 'notes\n5 km in m' });
  });

  test('a line whose sheet cannot be opened ends with the notice that it isn’t open', async () => {
    const { page, shell } = await openMain({ open_sheet: [{ value: 'rent 800' }, { error: 'There\'s no sheet called “Gone”' }] });
    await shownSheet(page, 'Budget');
    await shell.emit('append-line', { id: 'Gone', line: '1' });
    await expect.poll(() => noticeShown(page)).toBe('Couldn’t add the line: the sheet isn’t open');
    expect(await docText(page)).toBe('rent 800');
  });
});

describe('outside changes of the shown sheet', () => {
  test('without edits the file’s text replaces the editor’s, without a notice and without a save', async () => {
    const { page, shell } = await openMain({ open_sheet: { value: 'a = 1\r\nb = 2' } });
    await shownSheet(page, 'Budget');
    await shell.emit('sheet-changed-on-disk', { id: 'Budget', text: 'a = 1\r\nb = 3' });
    await expect.poll(() => docText(page)).toBe('a = 1\nb = 3');
    await expect.poll(async () => (await shell.calls('evaluate')).at(-1)?.args).toEqual({ src: 'a = 1\nb = 3', sheetId: 'Budget', packed: true });
    await page.waitForTimeout(700);
    expect(await shell.calls('save_sheet')).toEqual([]);
    expect(await noticeShown(page)).toBeNull();
    expect(await text(page, '#save-status')).toBe('Saved');
  });

  test('with an edit waiting the user’s version stays and is written over the outside one', async () => {
    const { page, shell } = await openMain({ save_sheet: { hold: true } });
    await shownSheet(page, 'Budget');
    await typeAtEnd(page, '0');
    await shell.emit('sheet-changed-on-disk', { id: 'Budget', text: 'rent 900' });
    await expect.poll(() => noticeShown(page)).toBe('Changed on another computer. Kept your version.');
    expect(await docText(page)).toBe('rent 8000');
    await shell.release('save_sheet', { value: null });
    await expect.poll(async () => (await shell.calls('save_sheet')).map((call) => call.args)).toContainEqual({
      id: 'Budget',
      text: 'rent 8000',
    });
  });

  test('a change of a sheet not shown does nothing', async () => {
    const { page, shell } = await openMain();
    await shownSheet(page, 'Budget');
    await shell.emit('sheet-changed-on-disk', { id: 'Notes', text: 'other' });
    await page.waitForTimeout(100);
    expect([await docText(page), await noticeShown(page)]).toEqual(['rent 800', null]);
  });
});
