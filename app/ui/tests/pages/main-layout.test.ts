// The main window's layout and components in Chromium with the fake shell: the structure of
// index.html, the title bar's name, save states, pin and rename, the sheet list with its
// search, menu, rename and delete flow, the sidebar's stored state, the window keys and the
// update pill. Components run on the real index.html through the harness page.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { SheetEntry } from '../../shared/types';
import { testSheet, testStatus } from '../harness/fixtures';
import { usePages } from '../harness/pages';
import type { Operation } from '../main/harness';
import { useMainHarness } from '../main/serve';

const pages = usePages();
const harness = useMainHarness();

const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 5000 });

const sheets = (...names: string[]): SheetEntry[] => names.map((name, i) => testSheet(name, { lines: i + 2 }));

const setSheets = (page: Page, entries: SheetEntry[], current: string | null) =>
  page.evaluate(([given, id]) => window.mainHarness?.list.setSheets(given, id), [entries, current] as const);
const calls = (page: Page) => page.evaluate(() => window.mainHarness?.calls ?? []);
const settle = (page: Page, operation: Operation, failure?: string) =>
  page.evaluate(([name, given]) => window.mainHarness?.settle(name, given ?? undefined), [operation, failure ?? null] as const);
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return { tag: active?.tagName.toLowerCase(), cls: active?.className, row: active?.closest('li')?.dataset.id ?? null };
  });
const row = (page: Page, id: string) => page.locator(`#sheet-list > li[data-id="${id}"]`);
// A context-menu request on a row; the keyboard's menu key gives one without a position.
const contextMenu = (page: Page, id: string, clientX: number, clientY: number) =>
  page.evaluate(
    ([which, x, y]) =>
      document
        .querySelector(`#sheet-list > li[data-id="${which}"]`)
        ?.dispatchEvent(new MouseEvent('contextmenu', { clientX: x, clientY: y, bubbles: true, cancelable: true })),
    [id, clientX, clientY] as const,
  );
const rows = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>('#sheet-list > li'), (li) => ({
      id: li.dataset.id,
      current: li.getAttribute('aria-current'),
      name: li.querySelector('.sheet-name')?.textContent,
      meta: li.querySelector('.sheet-meta')?.textContent,
    })),
  );

describe('index.html', () => {
  test('holds every element with its id, class, role and ARIA attributes, in document order', async () => {
    const { page } = await pages.open('/index.html', { script: { get_settings: { hold: true } } });
    const seen = await page.evaluate(() => {
      const drag = window.__PELLAN__?.dragAttribute ?? 'missing';
      const skip = new Set(['d', 'x1', 'x2', 'y1', 'y2', 'cx', 'cy', 'r', 'rx', 'x', 'y', 'width', 'height']);
      const described = Array.from(document.querySelectorAll('body *:not(svg *):not(svg)'), (element) => {
        const attributes = Object.fromEntries(
          Array.from(element.attributes, (a) => [a.name === drag ? 'drag' : a.name, a.value] as const).filter(
            ([name]) => !skip.has(name) && name !== 'data-starting',
          ),
        );
        const own = Array.from(element.childNodes).filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent?.trim()).join('');
        return `${element.tagName.toLowerCase()} ${JSON.stringify(attributes)}${own ? ` "${own}"` : ''}`;
      });
      const icons = Array.from(document.querySelectorAll('svg'), (svg) =>
        [svg.getAttribute('width'), svg.getAttribute('stroke-width'), svg.getAttribute('aria-hidden'), svg.getAttribute('fill')].join(' '),
      );
      // Undrawn from the start. The page lifts it itself, and marks that it did, half a second
      // after start with nothing come: a busy machine can be that late in getting here.
      const app = document.getElementById('app');
      const startedUndrawn =
        app?.hasAttribute('data-starting') === true || performance.getEntriesByName('pellan:layout-shown').length > 0;
      return {
        described,
        startedUndrawn,
        icons,
        announcerOutside: !app?.contains(document.getElementById('announcer')),
        title: document.title,
        lang: document.documentElement.lang,
        scheme: document.querySelector('meta[name="color-scheme"]')?.getAttribute('content'),
      };
    });
    expect(seen.described).toEqual([
      'div {"id":"app","class":"app","data-sidebar":"open"}',
      'header {"class":"titlebar","drag":""}',
      'button {"id":"toggle-sidebar","class":"icon-btn","type":"button","aria-label":"Toggle sheet list","aria-controls":"sidebar","aria-expanded":"true"}',
      'div {"class":"title","drag":""}',
      'span {"id":"sheet-name","class":"title-name","title":"Double-click to rename"}',
      'span {"id":"save-status","class":"title-status"}',
      'div {"class":"titlebar-actions"}',
      'div {"id":"update","class":"update","hidden":""}',
      'button {"id":"update-pill","class":"update-pill","type":"button","aria-haspopup":"dialog","aria-expanded":"false","aria-controls":"update-confirm"} "Update ready"',
      'div {"id":"update-confirm","class":"update-confirm","role":"dialog","aria-labelledby":"update-confirm-text","hidden":""}',
      'p {"id":"update-confirm-text","class":"update-confirm-text"}',
      'div {"class":"update-confirm-actions"}',
      'button {"id":"update-later","class":"update-btn","type":"button"} "Later"',
      'button {"id":"update-restart","class":"update-btn update-btn--primary","type":"button"} "Restart"',
      'button {"id":"pin","class":"icon-btn","type":"button","aria-label":"Keep window on top","aria-pressed":"false"}',
      'button {"id":"open-cheatsheet-icon","class":"icon-btn","type":"button","aria-label":"Cheatsheet","title":"Cheatsheet"}',
      'button {"id":"open-settings","class":"icon-btn","type":"button","aria-label":"Settings"}',
      'div {"class":"workspace"}',
      'nav {"id":"sidebar","class":"sidebar","aria-label":"Sheets"}',
      'label {"class":"search"}',
      'span {"class":"sr-only"} "Search sheets"',
      'input {"id":"search","type":"search","placeholder":"Search sheets","autocomplete":"off","spellcheck":"false"}',
      'ul {"id":"sheet-list","class":"sheet-list"}',
      'p {"id":"no-match","class":"no-match","hidden":""} "No matching sheets"',
      'button {"id":"new-sheet","class":"new-sheet","type":"button"}',
      'span {} "New sheet"',
      'main {"class":"main"}',
      'div {"id":"sheet","class":"sheet"}',
      'div {"id":"notice","class":"notice","role":"status","hidden":""}',
      'footer {"class":"footer"}',
      'span {"id":"line-count"}',
      'div {"class":"footer-hints"}',
      'button {"id":"open-cheatsheet","class":"footer-link","type":"button"} "Cheatsheet"',
      'span {} "Click a result to copy it"',
      'span {"id":"shortcut-hint","class":"shortcut-hint"}',
      'kbd {"id":"shortcut-kbd"}',
      'span {} "Show / hide"',
      'div {"id":"announcer","class":"sr-only","aria-live":"polite"}',
    ]);
    // Toggle, pin, cheatsheet, settings, magnifier, plus.
    expect(seen.icons).toEqual([
      '18 1.8 true none',
      '17 1.8 true none',
      '17 1.8 true none',
      '17 1.8 true none',
      '15 2 true none',
      '15 2 true none',
    ]);
    expect(seen).toMatchObject({ startedUndrawn: true, announcerOutside: true, title: 'Pellan', lang: 'en', scheme: 'light dark' });
  });

  test('the layout: 52px title bar, 240px sheet list, 32px footer; a closed list gives the editor the width', async () => {
    const { page } = await harness.open();
    const measure = () =>
      page.evaluate(() => {
        const box = (selector: string) => document.querySelector(selector)?.getBoundingClientRect();
        return {
          header: box('.titlebar')?.height,
          sidebar: box('#sidebar')?.width ?? 0,
          footer: box('.footer')?.height,
          main: box('.main')?.width,
          window: window.innerWidth,
        };
      });
    expect(await measure()).toEqual({ header: 52, sidebar: 240, footer: 32, main: 1000 - 240, window: 1000 });
    await page.click('#toggle-sidebar');
    expect(await measure()).toEqual({ header: 52, sidebar: 0, footer: 32, main: 1000, window: 1000 });
  });
});

describe('the title bar', () => {
  test('the name goes into the window title with an en dash; an empty name gives "Pellan" and no rename', async () => {
    const { page } = await harness.open();
    await page.evaluate(() => window.mainHarness?.titleBar.setName('Budget'));
    expect([await page.title(), await page.textContent('#sheet-name')]).toEqual(['Budget – Pellan', 'Budget']);
    await page.evaluate(() => window.mainHarness?.titleBar.setName(''));
    expect(await page.title()).toBe('Pellan');
    await page.dispatchEvent('#sheet-name', 'dblclick');
    expect(await page.locator('.rename').count()).toBe(0);
  });

  test('a name with markup is shown as text, in the title bar and in the list', async () => {
    const { page } = await harness.open();
    const name = '<b>x</b><img src=x onerror="document.title=1">';
    await page.evaluate((given) => window.mainHarness?.titleBar.setName(given), name);
    await setSheets(page, [testSheet(name), testSheet('a"]b')], name);
    expect(await page.textContent('#sheet-name')).toBe(name);
    expect(await row(page, 'a\\"]b').count()).toBe(1);
    expect(await rows(page)).toMatchObject([{ name, current: 'page' }, { name: 'a"]b', current: null }]);
    expect(await page.locator('b, img').count()).toBe(0);
    expect(await page.getAttribute('.sheet-delete', 'aria-label')).toBe(`Delete “${name}”`);
    const found = await page.evaluate((id) => window.mainHarness?.list.rowFor(id)?.dataset.id, 'a"]b');
    expect(found).toBe('a"]b');
  });

  test('each save state replaces the whole status; an error keeps its reason in the tooltip and for screen readers', async () => {
    const { page } = await harness.open();
    const shown = (save: unknown) =>
      page.evaluate((given) => {
        window.mainHarness?.titleBar.setSaveState(given as never);
        const status = document.getElementById('save-status') as HTMLElement;
        return {
          state: status.dataset.state,
          text: status.firstChild?.textContent,
          title: status.getAttribute('title'),
          spoken: status.querySelector('.sr-only')?.textContent ?? '',
        };
      }, save);
    const reason = 'Couldn\'t save “Budget”: disk full';
    const table: Array<[save: unknown, text: string, title: string | null, spoken: string]> = [
      [{ state: 'saved' }, 'Saved', null, ''],
      [{ state: 'error', error: reason }, 'Not saved', reason, `: ${reason}`],
      [{ state: 'saving' }, 'Saving…', null, ''],
      [{ state: 'error', error: 404 }, 'Not saved', '404', ': 404'],
      [{ state: 'saved' }, 'Saved', null, ''],
    ];
    for (const [save, text, title, spoken] of table) {
      expect(await shown(save), JSON.stringify(save)).toEqual({ state: (save as { state: string }).state, text, title, spoken });
    }
  });

  test('an error object shows its message; the error colour and help cursor come with it', async () => {
    const { page } = await harness.open();
    await page.evaluate(() => window.mainHarness?.titleBar.setSaveState({ state: 'error', error: new Error('gone') }));
    const look = await page.$eval('#save-status', (status) => ({
      title: status.getAttribute('title'),
      cursor: getComputedStyle(status).cursor,
      colour: getComputedStyle(status).color,
      err: getComputedStyle(document.documentElement).getPropertyValue('--err').trim(),
    }));
    expect(look).toEqual({ title: 'gone', cursor: 'help', colour: 'rgb(180, 83, 9)', err: '#b45309' });
  });

  test('the pin shows the settings only; the three buttons call their operations', async () => {
    const { page } = await harness.open();
    const pin = () => page.evaluate(() => [document.getElementById('pin')?.getAttribute('aria-pressed'), document.getElementById('pin')?.title]);
    await page.click('#pin');
    expect(await pin()).toEqual(['false', '']);
    await page.evaluate(() => window.mainHarness?.titleBar.setPinned(true));
    expect(await pin()).toEqual(['true', 'Keeping on top']);
    await page.evaluate(() => window.mainHarness?.titleBar.setPinned(false));
    expect(await pin()).toEqual(['false', 'Keep on top']);
    await page.click('#open-cheatsheet-icon');
    await page.click('#open-settings');
    expect(await calls(page)).toEqual([['togglePin'], ['openCheatsheet'], ['openSettings']]);
  });

  test('a double click on the name renames it: a refusal shows in the field, typing hides it, success closes', async () => {
    const { page } = await harness.open();
    await page.evaluate(() => window.mainHarness?.titleBar.setName('Budget'));
    await page.dblclick('#sheet-name');
    const input = page.locator('.title .rename-input');
    expect(await input.getAttribute('aria-label')).toBe('Sheet name');
    expect(await page.isHidden('#sheet-name')).toBe(true);
    expect(await input.evaluate((field: HTMLInputElement) => [field.selectionStart, field.selectionEnd, document.activeElement === field])).toEqual([0, 6, true]);
    await page.keyboard.type('Plans');
    await page.keyboard.press('Enter');
    expect(await calls(page)).toEqual([['validateName', 'Plans'], ['title-rename', 'Plans']]);
    expect(await input.evaluate((field: HTMLInputElement) => field.readOnly)).toBe(true);
    await page.keyboard.press('Enter'); // ignored while the rename runs
    await settle(page, 'title-rename', "There's already a sheet called “Plans”");
    const error = page.locator('.title .rename-error');
    await poll(() => error.textContent()).toBe("There's already a sheet called “Plans”");
    expect(await input.evaluate((field: HTMLInputElement) => [field.readOnly, field.getAttribute('aria-invalid'), document.activeElement === field])).toEqual([false, 'true', true]);
    expect(await input.getAttribute('aria-describedby')).toBe(await error.getAttribute('id'));
    expect(await error.getAttribute('id')).toMatch(/^rename-error-[a-z0-9]+$/);
    await page.keyboard.type(' 2');
    expect([await error.isHidden(), await input.getAttribute('aria-invalid')]).toEqual([true, null]);
    await page.keyboard.press('Enter');
    expect((await calls(page)).filter(([name]) => name === 'title-rename')).toEqual([['title-rename', 'Plans'], ['title-rename', 'Plans 2']]);
    await settle(page, 'title-rename');
    await poll(() => page.locator('.rename').count()).toBe(0);
    expect(await page.isVisible('#sheet-name')).toBe(true);
  });

  test('Enter or Escape in the title’s rename gives the keyboard back to the editor; leaving the field does not', async () => {
    const { page } = await harness.open();
    await page.evaluate(() => window.mainHarness?.titleBar.setName('Budget'));
    const handedBack = async () => (await calls(page)).filter(([name]) => name === 'focusEditor').length;
    await page.dblclick('#sheet-name');
    await page.keyboard.type('Plans');
    await page.keyboard.press('Enter');
    await settle(page, 'title-rename');
    await poll(() => page.locator('.rename').count()).toBe(0);
    expect(await handedBack()).toBe(1);
    await page.dblclick('#sheet-name');
    await page.keyboard.press('Escape');
    expect(await handedBack()).toBe(2);
    await page.dblclick('#sheet-name');
    await page.click('#search');
    expect([await page.locator('.rename').count(), await handedBack()]).toEqual([0, 2]);
  });

  test('unchanged, cancelled or refused names never reach the rename', async () => {
    const { page } = await harness.open();
    await page.evaluate(() => window.mainHarness?.titleBar.setName('Budget'));
    const table: Array<[typed: string, key: string, problem: string | null]> = [
      ['  Budget  ', 'Enter', null],
      ['Plans', 'Escape', null],
      ['a/b', 'Enter', 'A name can’t contain “/” or “:”.'],
    ];
    for (const [typed, key, problem] of table) {
      await page.evaluate((answer) => {
        if (window.mainHarness) window.mainHarness.validateAnswer = answer;
      }, problem);
      await page.dblclick('#sheet-name');
      await page.fill('.rename-input', typed);
      await page.keyboard.press(key);
      if (problem !== null) {
        expect(await page.textContent('.rename-error')).toBe(problem);
        // Leaving the field with the refused name closes it silently; the old name stays.
        await page.click('.footer');
      }
      expect([await page.locator('.rename').count(), await page.textContent('#sheet-name')], typed).toEqual([0, 'Budget']);
    }
    expect((await calls(page)).filter(([name]) => name === 'title-rename')).toEqual([]);
  });

  test('no title rename opens while a row is being renamed', async () => {
    const { page } = await harness.open();
    await page.evaluate(() => window.mainHarness?.titleBar.setName('Budget'));
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await page.evaluate(() => window.mainHarness?.list.rename('Trip'));
    await page.dispatchEvent('#sheet-name', 'dblclick');
    expect(await page.locator('.rename').count()).toBe(1);
    expect(await page.locator('#sheet-list .rename').count()).toBe(1);
  });
});

describe('the sheet list', () => {
  test('rows with the shown sheet marked; its count follows the editor without rebuilding the list', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip', 'Notes'), 'Trip');
    expect(await rows(page)).toEqual([
      { id: 'Budget', current: null, name: 'Budget', meta: '2 lines' },
      { id: 'Trip', current: 'page', name: 'Trip', meta: '3 lines' },
      { id: 'Notes', current: null, name: 'Notes', meta: '4 lines' },
    ]);
    await page.evaluate(() => {
      (document.querySelector('#sheet-list > li') as HTMLElement & { marked?: boolean }).marked = true;
      window.mainHarness?.list.setCurrentLines(1);
    });
    expect((await rows(page)).map((entry) => entry.meta)).toEqual(['2 lines', '1 line', '4 lines']);
    expect(await page.evaluate(() => (document.querySelector('#sheet-list > li') as HTMLElement & { marked?: boolean }).marked)).toBe(true);
    // A new list from the backend keeps the editor's count on the shown row.
    await setSheets(page, sheets('Budget', 'Trip'), 'Trip');
    expect((await rows(page)).map((entry) => entry.meta)).toEqual(['2 lines', '1 line']);
  });

  test('a click opens a sheet, the new-sheet button asks for one', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await row(page, 'Trip').locator('.sheet-open').click();
    await page.click('#new-sheet');
    expect(await calls(page)).toEqual([['open', 'Trip'], ['create']]);
  });

  test('a list arriving between a press and its release keeps the pressed row, so the click opens it', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip', 'Notes'), 'Budget');
    const box = await row(page, 'Trip').locator('.sheet-open').boundingBox();
    if (!box) throw new Error('no row');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    // The saved sheet's row changes, the pressed one does not.
    await setSheets(page, [testSheet('Budget', { lines: 9 }), ...sheets('Budget', 'Trip', 'Notes').slice(1)], 'Budget');
    await page.mouse.up();
    expect(await calls(page)).toEqual([['open', 'Trip']]);
    expect((await rows(page)).map((entry) => entry.meta)).toEqual(['9 lines', '3 lines', '4 lines']);
    // Rows that change or move are still put in their new order, once the pointer is elsewhere.
    await page.mouse.move(1, 1);
    await setSheets(page, sheets('Notes', 'Budget'), 'Notes');
    expect((await rows(page)).map((entry) => [entry.id, entry.current])).toEqual([['Notes', 'page'], ['Budget', null]]);
  });

  test('under the pointer a new list updates the rows in place and keeps their order; they sort when it leaves', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip', 'Notes'), 'Budget');
    const box = await row(page, 'Trip').locator('.sheet-open').boundingBox();
    if (!box) throw new Error('no row');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // A save of Notes brings it to the top of the backend's list, and a new sheet comes first:
    // it goes below the rows, which would otherwise all move down.
    await setSheets(page, [testSheet('New'), testSheet('Notes', { lines: 9 }), ...sheets('Budget', 'Trip')], 'Budget');
    expect((await rows(page)).map((entry) => [entry.id, entry.meta])).toEqual([
      ['Budget', '2 lines'],
      ['Trip', '3 lines'],
      ['Notes', '9 lines'],
      ['New', '1 line'],
    ]);
    // So the row under the pointer is the one clicked.
    await page.mouse.down();
    await page.mouse.up();
    expect(await calls(page)).toEqual([['open', 'Trip']]);
    await setSheets(page, [testSheet('Trip'), testSheet('New'), testSheet('Notes'), testSheet('Budget')], 'Trip');
    expect((await rows(page)).map((entry) => [entry.id, entry.current])).toEqual([
      ['Budget', null],
      ['Trip', 'page'],
      ['Notes', null],
      ['New', null],
    ]);
    await page.mouse.move(box.x + box.width / 2, 2);
    await poll(async () => (await rows(page)).map((entry) => entry.id)).toEqual(['Trip', 'New', 'Notes', 'Budget']);
  });

  test('a sheet newly shown is scrolled into view within the list and marked; the page does not scroll', async () => {
    const { page } = await harness.open();
    const many = Array.from({ length: 40 }, (_, i) => testSheet(`Sheet ${i + 1}`));
    await setSheets(page, many, 'Sheet 1');
    const inView = (id: string) =>
      page.evaluate((which) => {
        const list = document.getElementById('sheet-list') as HTMLElement;
        const li = list.querySelector(`li[data-id="${which}"]`) as HTMLElement;
        const [l, r] = [list.getBoundingClientRect(), li.getBoundingClientRect()];
        return {
          seen: r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5,
          current: li.getAttribute('aria-current'),
          page: document.scrollingElement?.scrollTop,
        };
      }, id);
    expect((await inView('Sheet 40')).seen).toBe(false);
    await setSheets(page, many, 'Sheet 40');
    expect(await inView('Sheet 40')).toEqual({ seen: true, current: 'page', page: 0 });
    // A new sheet at the top of a list scrolled to its end.
    await setSheets(page, [testSheet('Untitled'), ...many], 'Untitled');
    expect(await inView('Untitled')).toEqual({ seen: true, current: 'page', page: 0 });
  });

  test('the search filters on every input, by the name key', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Été notes', 'Budget', 'Trip'), 'Budget');
    const table: Array<[query: string, shown: string[], noMatch: boolean]> = [
      ['  été', ['Été notes'], false],
      ['  e\u0301te\u0301', ['Été notes'], false],
      ['   ', ['Été notes', 'Budget', 'Trip'], false],
      ['BUD', ['Budget'], false],
      ['zzz', [], true],
    ];
    for (const [query, shown, noMatch] of table) {
      await page.fill('#search', query);
      expect([(await rows(page)).map((entry) => entry.name), await page.isVisible('#no-match')], query).toEqual([shown, noMatch]);
    }
  });

  test('"No matching sheets" never shows for an empty folder; Escape clears the query and goes no further', async () => {
    const { page } = await harness.open();
    await setSheets(page, [], null);
    await page.fill('#search', 'zzz');
    expect(await page.isVisible('#no-match')).toBe(false);
    await setSheets(page, sheets('Budget'), 'Budget');
    expect(await page.textContent('#no-match')).toBe('No matching sheets');
    expect(await page.isVisible('#no-match')).toBe(true);
    const escape = () =>
      page.$eval('#search', (search) => {
        let reached = false;
        const note = () => (reached = true);
        document.addEventListener('keydown', note, { once: true });
        const kept = search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
        document.removeEventListener('keydown', note);
        return { kept, reached, value: (search as HTMLInputElement).value };
      });
    expect(await escape()).toEqual({ kept: false, reached: false, value: '' });
    expect((await rows(page)).map((entry) => entry.name)).toEqual(['Budget']);
    expect(await escape()).toEqual({ kept: true, reached: true, value: '' });
  });

  test('the menu from the keyboard opens under the row, 12px in; the arrows wrap and Tab closes it', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await row(page, 'Trip').locator('.sheet-open').focus();
    // A request from the keyboard's menu key carries no pointer position.
    await contextMenu(page, 'Trip', 0, 0);
    const menu = page.locator('body > .menu');
    const placed = await page.evaluate(() => {
      const rowBox = document.querySelector('#sheet-list > li[data-id="Trip"]')?.getBoundingClientRect();
      const menuBox = document.querySelector('.menu')?.getBoundingClientRect();
      return [menuBox && rowBox ? menuBox.left - rowBox.left : null, menuBox && rowBox ? menuBox.top - rowBox.bottom : null];
    });
    expect(placed).toEqual([12, 0]);
    expect(await menu.getAttribute('role')).toBe('menu');
    expect(await menu.getAttribute('aria-label')).toBe('Trip');
    expect(await menu.locator('[role="menuitem"]').allTextContents()).toEqual(['Open', 'Rename', 'Delete…']);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Open');
    await page.keyboard.press('ArrowUp');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Delete…');
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Open');
    await page.keyboard.press('Tab');
    expect(await menu.count()).toBe(0);
    expect(await focused(page)).toMatchObject({ cls: 'sheet-open', row: 'Trip' });
    // The menu key and Shift+F10 on the row open the same menu in the same place.
    for (const key of ['ContextMenu', 'Shift+F10']) {
      await page.keyboard.press(key);
      const box = await menu.boundingBox();
      const rowBox = await row(page, 'Trip').boundingBox();
      expect([box && rowBox ? box.x - rowBox.x : null, box && rowBox ? box.y - rowBox.y - rowBox.height : null], key).toEqual([12, 0]);
      expect(await menu.count()).toBe(1);
      await page.keyboard.press('Escape');
    }
  });

  test('a menu opened near the right or bottom edge stays 8px inside the window', async () => {
    const { page } = await harness.open({ viewport: { width: 700, height: 400 } });
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    for (const [x, y] of [[698, 398], [690, 150], [300, 396], [200, 100]] as const) {
      await contextMenu(page, 'Trip', x, y);
      const box = await page.locator('.menu').boundingBox();
      if (!box) throw new Error('no menu');
      expect([box.x, box.y], `${x}, ${y}`).toEqual([Math.min(x, 700 - box.width - 8), Math.min(y, 400 - box.height - 8)]);
      expect(box.x + box.width <= 692 && box.y + box.height <= 392).toBe(true);
    }
    // One menu at a time.
    expect(await page.locator('.menu').count()).toBe(1);
  });

  test('menu items act on the row; a press outside closes the menu', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await row(page, 'Trip').click({ button: 'right' });
    await page.locator('.menu-item', { hasText: 'Open' }).click();
    expect(await page.locator('.menu').count()).toBe(0);
    await row(page, 'Trip').click({ button: 'right' });
    await page.waitForTimeout(20);
    await page.mouse.click(600, 300);
    expect(await page.locator('.menu').count()).toBe(0);
    await row(page, 'Trip').click({ button: 'right' });
    await page.locator('.menu-item', { hasText: 'Delete…' }).click();
    expect(await row(page, 'Trip').getAttribute('class')).toBe('sheet-item confirming');
    await page.keyboard.press('Escape');
    await row(page, 'Trip').click({ button: 'right' });
    await page.locator('.menu-item', { hasText: 'Rename' }).click();
    expect(await row(page, 'Trip').locator('.rename-input').inputValue()).toBe('Trip');
    expect(await calls(page)).toEqual([['open', 'Trip']]);
  });

  test('a rename stays open while a new list arrives, and the list updates once it closes', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await row(page, 'Trip').locator('.sheet-open').focus();
    await page.keyboard.press('F2');
    const input = row(page, 'Trip').locator('.rename-input');
    expect(await input.getAttribute('aria-label')).toBe('Rename “Trip”');
    await page.keyboard.press('End');
    await page.keyboard.type('s 2026');
    await page.keyboard.press('Backspace'); // the editor's, not a delete request
    await setSheets(page, sheets('Budget', 'Trip', 'Notes'), 'Budget');
    expect(await input.inputValue()).toBe('Trips 202');
    expect(await input.evaluate((field) => document.activeElement === field)).toBe(true);
    expect((await rows(page)).map((entry) => entry.id)).toEqual(['Budget', 'Trip']);
    await page.keyboard.press('Enter');
    expect(await calls(page)).toEqual([['rename', 'Trip', 'Trips 202']]);
    await settle(page, 'rename');
    await poll(async () => (await rows(page)).map((entry) => entry.id)).toEqual(['Budget', 'Trip', 'Notes']);
  });

  test('a rename refused after leaving the field stays open, unfocused, with the reason, until Escape', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await row(page, 'Trip').locator('.sheet-open').dblclick();
    await page.fill('#sheet-list .rename-input', 'Trip.');
    await page.click('.footer');
    expect(await calls(page)).toEqual([['open', 'Trip'], ['open', 'Trip'], ['rename', 'Trip', 'Trip.']]);
    await settle(page, 'rename', "Sheet names can't start with a dot");
    await poll(() => page.locator('#sheet-list .rename-error').textContent()).toBe("Sheet names can't start with a dot");
    expect(await page.evaluate(() => document.activeElement?.className ?? '')).not.toBe('rename-input');
    expect(await page.locator('#sheet-list .rename-input').inputValue()).toBe('Trip.');
    await page.focus('#sheet-list .rename-input');
    await page.keyboard.press('Escape');
    expect(await page.locator('.rename').count()).toBe(0);
    expect((await rows(page)).map((entry) => entry.name)).toEqual(['Budget', 'Trip']);
  });

  test('a row rename is refused in the field; Escape closes only the editor', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    let reached = 0;
    await page.exposeFunction('noteEscape', () => (reached += 1));
    await page.evaluate(() =>
      document.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') void (window as unknown as { noteEscape(): void }).noteEscape();
      }),
    );
    for (const [typed, problem] of [
      ['budget', 'There’s already a sheet called “Budget”.'],
      ['', 'Enter a name.'],
      ['12:30', 'A name can’t contain “/” or “:”.'],
    ] as const) {
      await page.evaluate(() => window.mainHarness?.list.rename('Trip'));
      await page.fill('#sheet-list .rename-input', typed);
      await page.keyboard.press('Enter');
      expect(await page.textContent('#sheet-list .rename-error'), typed).toBe(problem);
      await page.keyboard.press('Escape');
      expect(await page.locator('.rename').count()).toBe(0);
    }
    expect([reached, await calls(page)]).toEqual([0, []]);
  });

  // The bubble, the field and the list's scroll sizes, and whether the bubble is what a
  // point near each of its corners shows.
  const bubbleLook = (page: Page) =>
    page.evaluate(() => {
      const bubble = document.querySelector('#sheet-list .rename-error') as HTMLElement;
      const b = bubble.getBoundingClientRect();
      const f = (document.querySelector('#sheet-list .rename-input') as HTMLElement).getBoundingClientRect();
      const list = document.getElementById('sheet-list') as HTMLElement;
      const corners = [
        [b.left + 3, b.top + 3],
        [b.right - 3, b.top + 3],
        [b.left + 3, b.bottom - 3],
        [b.right - 3, b.bottom - 3],
      ];
      return {
        text: bubble.textContent,
        inside: b.left >= 0 && b.top >= 0 && b.right <= window.innerWidth && b.bottom <= window.innerHeight,
        seen: corners.every(([x, y]) => bubble.contains(document.elementFromPoint(x as number, y as number))),
        // Below the field, or above it where the window has no room below.
        gap: Math.round(f.bottom + 6 + b.height <= window.innerHeight - 8 ? b.top - f.bottom : f.top - b.bottom),
        leftEdge: Math.round(b.left - f.left),
        scroll: [list.scrollWidth, list.scrollHeight],
        scrollTop: list.scrollTop,
      };
    });

  test.each([
    ['first', 0],
    ['last', 29],
  ])('the rename bubble of the %s row of a long list stands whole in the window, below its field', async (_name, at) => {
    const { page } = await harness.open();
    const names = Array.from({ length: 30 }, (_, i) => `Sheet number ${i + 1} with a long name`);
    await setSheets(page, sheets(...names), names[0] ?? null);
    const id = names[at] as string;
    await row(page, id).scrollIntoViewIfNeeded();
    const before = await page.evaluate(() => {
      const list = document.getElementById('sheet-list') as HTMLElement;
      return { scroll: [list.scrollWidth, list.scrollHeight], scrollTop: list.scrollTop };
    });
    const refusal = 'Sheet names can’t be longer than 200 characters, and this one is much longer than that';
    for (const [typed, problem] of [
      ['', 'Enter a name.'],
      [names[(at + 1) % 30] as string, `There’s already a sheet called “${names[(at + 1) % 30]}”.`],
      ['A new name', refusal],
    ] as const) {
      await page.evaluate((which) => window.mainHarness?.list.rename(which), id);
      await page.fill('#sheet-list .rename-input', typed);
      await page.keyboard.press('Enter');
      if (problem === refusal) await settle(page, 'rename', refusal);
      await poll(async () => (await bubbleLook(page)).text).toBe(problem);
      const look = await bubbleLook(page);
      expect(look, typed).toMatchObject({ inside: true, seen: true, gap: 6, leftEdge: 0, ...before });
      await page.keyboard.press('Escape');
    }
  });

  test('Enter or Escape in a row’s rename leaves the keyboard on the row; leaving the field does not', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    const onRow = async () => expect(await focused(page)).toMatchObject({ cls: 'sheet-open', row: 'Trip' });
    await page.evaluate(() => window.mainHarness?.list.rename('Trip'));
    await page.keyboard.press('Escape');
    await onRow();
    await page.keyboard.press('F2');
    await page.keyboard.press('Enter'); // the name unchanged
    await onRow();
    await page.keyboard.press('F2');
    await page.keyboard.type('Trips');
    await page.keyboard.press('Enter');
    await settle(page, 'rename');
    await poll(() => page.locator('.rename').count()).toBe(0);
    await onRow();
    await page.keyboard.press('F2');
    await page.click('#search');
    expect(await focused(page)).toMatchObject({ tag: 'input', row: null });
  });

  test('keys on a row: Delete asks, Shift+Enter renames, Enter opens', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    const open = row(page, 'Trip').locator('.sheet-open');
    await open.focus();
    await page.keyboard.press('Shift+Enter');
    expect(await row(page, 'Trip').locator('.rename-input').count()).toBe(1);
    await page.keyboard.press('Escape');
    await open.focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Delete');
    expect(await row(page, 'Trip').locator('.confirm-text').textContent()).toBe('Delete “Trip”? It goes to the Trash.');
    expect(await focused(page)).toMatchObject({ cls: 'confirm-cancel', row: 'Trip' });
    expect(await calls(page)).toEqual([['open', 'Trip']]);
  });

  test('a failed delete keeps the confirmation with the reason; Escape then cancels back to the row', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    await row(page, 'Trip').hover();
    await row(page, 'Trip').locator('.sheet-delete').click();
    const group = row(page, 'Trip').locator('.confirm');
    expect([await group.getAttribute('role'), await group.getAttribute('aria-label')]).toEqual(['group', 'Delete “Trip”?']);
    expect(await group.locator('button').allTextContents()).toEqual(['Cancel', 'Delete']);
    await group.locator('.confirm-delete').click();
    expect(await group.locator('.confirm-delete').isDisabled()).toBe(true);
    expect(await calls(page)).toEqual([['remove', 'Trip']]);
    await settle(page, 'remove', "Couldn't move “Trip” to the Recycle Bin: busy");
    const error = row(page, 'Trip').locator('.confirm-error');
    await poll(() => error.textContent()).toBe("Couldn’t delete: Couldn't move “Trip” to the Recycle Bin: busy");
    expect(await error.getAttribute('role')).toBe('alert');
    expect(await row(page, 'Trip').locator('.confirm-delete').isEnabled()).toBe(true);
    // The list re-renders from a backend event: the confirmation and its error stay.
    await setSheets(page, sheets('Budget', 'Trip'), 'Budget');
    expect(await row(page, 'Trip').locator('.confirm-error').count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await row(page, 'Trip').locator('.confirm').count()).toBe(0);
    expect(await focused(page)).toMatchObject({ cls: 'sheet-open', row: 'Trip' });
  });

  test('a delete that succeeds ends the confirmation; a list without the sheet drops it too', async () => {
    const { page } = await harness.open();
    await setSheets(page, sheets('Budget', 'Trip', 'Notes'), 'Budget');
    await page.evaluate(() => window.mainHarness?.list.askDelete('Trip'));
    await row(page, 'Trip').locator('.confirm-delete').click();
    await setSheets(page, sheets('Budget', 'Notes'), 'Budget');
    await settle(page, 'remove');
    await poll(() => page.locator('.confirm').count()).toBe(0);
    await page.evaluate(() => window.mainHarness?.list.askDelete('Notes'));
    await setSheets(page, sheets('Budget'), 'Budget');
    expect([await page.locator('.confirm').count(), await page.locator('.confirm-error').count()]).toEqual([0, 0]);
  });
});

describe('the sidebar', () => {
  test('the toggle flips and stores the open state in all three places', async () => {
    const { page } = await harness.open();
    const state = () =>
      page.evaluate(() => [
        document.getElementById('app')?.dataset.sidebar,
        document.getElementById('sidebar')?.hidden,
        document.getElementById('toggle-sidebar')?.getAttribute('aria-expanded'),
        localStorage.getItem('pellan.sidebarOpen'),
      ]);
    expect(await state()).toEqual(['open', false, 'true', null]);
    await page.click('#toggle-sidebar');
    expect(await state()).toEqual(['closed', true, 'false', 'false']);
    await page.reload();
    await page.waitForFunction(() => window.mainHarness !== undefined);
    expect(await state()).toEqual(['closed', true, 'false', 'false']);
    await page.click('#toggle-sidebar');
    expect(await state()).toEqual(['open', false, 'true', 'true']);
  });

  test('only a stored "false" starts it closed, and the stored text is not written back', async () => {
    const { page } = await harness.open();
    for (const [stored, shown] of [
      ['False', 'open'],
      ['0', 'open'],
      ['false', 'closed'],
      ['true', 'open'],
    ] as const) {
      await page.evaluate((value) => localStorage.setItem('pellan.sidebarOpen', value), stored);
      await page.reload();
      await page.waitForFunction(() => window.mainHarness !== undefined);
      const seen = await page.evaluate(() => [document.getElementById('app')?.dataset.sidebar, localStorage.getItem('pellan.sidebarOpen')]);
      expect(seen, stored).toEqual([shown, stored]);
    }
  });

  test('storage that throws starts open and the toggle still works', async () => {
    const { page } = await harness.open({
      init: () => {
        Storage.prototype.getItem = () => {
          throw new Error('storage is off');
        };
        Storage.prototype.setItem = () => {
          throw new Error('storage is off');
        };
      },
    });
    expect(await page.getAttribute('#app', 'data-sidebar')).toBe('open');
    await page.click('#toggle-sidebar');
    expect(await page.getAttribute('#app', 'data-sidebar')).toBe('closed');
  });
});

describe('the window keys', () => {
  type Keys = { key: string; ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; repeat?: boolean };
  // Whether the page cancelled the key's default action.
  const press = (page: Page, selector: string, init: Keys): Promise<boolean> =>
    page.evaluate(
      ([where, given]) => {
        const target = document.querySelector(where) as HTMLElement;
        target.focus();
        return !target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...given }));
      },
      [selector, init] as const,
    );

  test('each key acts once and cancels its default; other keys are left alone', async () => {
    const { page } = await harness.open();
    const table: Array<[where: string, init: Keys, acted: string | null, prevented: boolean]> = [
      ['#search', { key: 'n', ctrlKey: true }, 'new-sheet', true],
      ['#search', { key: 'n', ctrlKey: true, repeat: true }, null, true],
      ['#pin', { key: 'F1' }, 'cheatsheet', true],
      ['#new-sheet', { key: ',', ctrlKey: true }, 'settings', true],
      ['#pin', { key: 'F1', shiftKey: true }, null, false],
      ['#search', { key: 'F', ctrlKey: true, shiftKey: true }, null, false],
      ['#search', { key: 'n', ctrlKey: true, metaKey: true }, null, false],
    ];
    for (const [where, init, acted, prevented] of table) {
      const before = (await calls(page)).length;
      expect(await press(page, where, init), JSON.stringify(init)).toBe(prevented);
      expect((await calls(page)).slice(before), JSON.stringify(init)).toEqual(acted ? [['key', acted]] : []);
    }
  });

  test('Ctrl+F opens a closed sheet list, focuses the search and selects it, again on every repeat', async () => {
    const { page } = await harness.open();
    await page.click('#toggle-sidebar');
    await page.evaluate(() => {
      (document.getElementById('search') as HTMLInputElement).value = 'bud';
    });
    await press(page, '#pin', { key: 'f', ctrlKey: true });
    const search = () =>
      page.evaluate(() => {
        const field = document.getElementById('search') as HTMLInputElement;
        return [document.getElementById('app')?.dataset.sidebar, localStorage.getItem('pellan.sidebarOpen'), document.activeElement === field, field.selectionStart, field.selectionEnd];
      });
    expect(await search()).toEqual(['open', 'true', true, 0, 3]);
    await page.keyboard.press('End');
    await press(page, '#search', { key: 'f', ctrlKey: true, repeat: true });
    expect(await search()).toEqual(['open', 'true', true, 0, 3]);
    expect(await calls(page)).toEqual([['key', 'search'], ['key', 'search']]);
  });
});

describe('the footer', () => {
  test('the shortcut hint follows shortcutShow; the line count reads 1 line or n lines', async () => {
    const { page } = await harness.open();
    const hint = () => page.evaluate(() => [document.getElementById('shortcut-hint')?.hidden, document.getElementById('shortcut-kbd')?.textContent]);
    await page.evaluate(() => window.mainHarness?.showShortcutHint(''));
    expect(await hint()).toEqual([true, '']);
    await page.evaluate(() => window.mainHarness?.showShortcutHint('Control+Alt+KeyK'));
    expect(await hint()).toEqual([false, 'Ctrl+Alt+K']);
    expect(await page.textContent('#shortcut-hint')).toBe('Ctrl+Alt+KShow / hide');
    await page.evaluate(() => window.mainHarness?.showLineCount(1));
    expect(await page.textContent('#line-count')).toBe('1 line');
    await page.evaluate(() => window.mainHarness?.showLineCount(12));
    expect(await page.textContent('#line-count')).toBe('12 lines');
  });
});

describe('the update pill', () => {
  const setUpdate = (page: Page, change: Parameters<typeof testStatus>[0]) =>
    page.evaluate((status) => window.mainHarness?.titleBar.setUpdate(status), testStatus(change));
  const pill = (page: Page) =>
    page.evaluate(() => ({
      shown: !document.getElementById('update')?.hidden,
      open: !document.getElementById('update-confirm')?.hidden,
      expanded: document.getElementById('update-pill')?.getAttribute('aria-expanded'),
      title: document.getElementById('update-pill')?.title,
      question: document.getElementById('update-confirm-text')?.textContent,
      focus: document.activeElement?.id ?? '',
    }));

  test('"ready" names the version in the title and the question, or the new version without one', async () => {
    const { page } = await harness.open();
    expect((await pill(page)).shown).toBe(false);
    await setUpdate(page, { state: 'ready', version: '2.1.0' });
    expect(await pill(page)).toMatchObject({
      shown: true,
      open: false,
      title: 'Pellan 2.1.0 is ready to install',
      question: 'Restart now to update to 2.1.0? Your sheets are saved first.',
    });
    await setUpdate(page, { state: 'ready', version: null });
    expect(await pill(page)).toMatchObject({
      title: 'A new version of Pellan is ready to install',
      question: 'Restart now to update to the new version? Your sheets are saved first.',
    });
    await setUpdate(page, { state: 'downloading', version: '2.2.0' });
    expect((await pill(page)).shown).toBe(false);
  });

  test('the popover opens on Restart, Escape gives the focus back; a check hides it until ready again', async () => {
    const { page } = await harness.open();
    await setUpdate(page, { state: 'ready', version: '2.1.0' });
    await page.click('#update-pill');
    expect(await pill(page)).toMatchObject({ open: true, expanded: 'true', focus: 'update-restart' });
    await page.keyboard.press('Escape');
    expect(await pill(page)).toMatchObject({ open: false, expanded: 'false', focus: 'update-pill' });
    await page.click('#update-pill');
    await setUpdate(page, { state: 'checking' });
    expect(await pill(page)).toMatchObject({ shown: false, open: false });
    await setUpdate(page, { state: 'ready', version: '2.1.0' });
    expect(await pill(page)).toMatchObject({ shown: true, open: false });
  });

  test('a press outside closes it, a press on the pill closes it through the click, Later focuses the pill', async () => {
    const { page } = await harness.open();
    await setUpdate(page, { state: 'ready', version: '2.1.0' });
    await page.click('#update-pill');
    await page.mouse.click(500, 300);
    expect(await pill(page)).toMatchObject({ open: false });
    await page.click('#update-pill');
    await page.click('#update-pill');
    expect(await pill(page)).toMatchObject({ open: false });
    await page.click('#update-pill');
    await page.click('#update-later');
    expect(await pill(page)).toMatchObject({ open: false, focus: 'update-pill' });
  });

  test('Restart is disabled while the install call runs, then usable again with the popover closed', async () => {
    const { page } = await harness.open();
    await setUpdate(page, { state: 'ready', version: '2.1.0' });
    await page.click('#update-pill');
    await page.click('#update-restart');
    expect(await page.isDisabled('#update-restart')).toBe(true);
    await page.click('#update-restart', { force: true });
    expect(await calls(page)).toEqual([['install']]);
    await settle(page, 'install');
    await poll(() => page.isDisabled('#update-restart')).toBe(false);
    expect(await pill(page)).toMatchObject({ shown: true, open: false });
  });
});
