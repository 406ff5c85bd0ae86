// The settings window in Chromium with the fake shell: the frame and its stored tab, one-key
// patches with refusals put back, the equal echo that changes nothing, the recorder's
// suspension order, the sheets folder, the globals saved on a timer and on close, the
// update status line, and the two previews.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { linuxFontFamilies } from '../../shared/theme';
import type { LineResult, Settings } from '../../shared/types';
import type { Call, FakeShell, Script } from '../harness/fake-shell';
import { emptyLine, errorLine, testSettings, testStatus, valueLine } from '../harness/fixtures';
import { usePages } from '../harness/pages';

const pages = usePages();

// As long as the harness waits for a call: a loaded machine may take more than a second.
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 5000 });

// What the page asks at start, answered as a backend that knows nothing of updates yet.
function script(change: Script = {}): Script {
  return {
    get_settings: { value: testSettings() },
    evaluate: { value: [] },
    update_status: { value: testStatus() },
    suspend_shortcuts: { value: null },
    shortcut_reach: { value: 'everywhere' },
    ...change,
  };
}

async function open(change: Script = {}, init?: () => void) {
  const opened = await pages.open('/settings.html', { script: script(change), ...(init ? { init } : {}) });
  await opened.page.locator('.tab').first().waitFor();
  return opened;
}

const commands = (calls: Call[]) => calls.map((call) => call.command);
const patches = async (shell: FakeShell) =>
  (await shell.calls('update_settings')).map((call) => (call.args as { patch: unknown }).patch);
// The page's calls of the commands that matter to a test, in order, with their arguments.
const trace = async (shell: FakeShell, names: string[]) =>
  (await shell.calls()).filter((call) => names.includes(call.command)).map((call) => [call.command, call.args]);

const showTab = (page: Page, name: string) => page.getByRole('tab', { name }).click();
const switchNamed = (page: Page, name: string) => page.getByRole('switch', { name });
const errorUnder = (page: Page, control: string) =>
  page.locator(control).locator('xpath=ancestor::*[contains(@class,"-wrap")][1]').locator('.field-error');

const frame = (page: Page) =>
  page.evaluate(() => ({
    selected: document.querySelector('.tab[aria-selected="true"]')?.id,
    tabIndexes: Array.from(document.querySelectorAll<HTMLElement>('.tab'), (tab) => tab.tabIndex),
    title: document.querySelector('.titlebar-title')?.textContent,
    visible: Array.from(document.querySelectorAll<HTMLElement>('.panel'))
      .filter((panel) => !panel.hidden)
      .map((panel) => panel.id),
    focused: document.activeElement?.id ?? '',
  }));

describe('the frame', () => {
  test('opens on General; the arrow, Home and End keys move along the tabs, the title follows', async () => {
    const { page } = await open();
    expect(await page.locator('.tab').allTextContents()).toEqual(['General', 'Editor', 'Calculation', 'Sheets']);
    expect(await frame(page)).toEqual({
      selected: 'tab-general',
      tabIndexes: [0, -1, -1, -1],
      title: 'General',
      visible: ['panel-general'],
      focused: '',
    });
    await page.setViewportSize({ width: 700, height: 300 });
    await page.locator('.content').evaluate((content) => content.scrollTo(0, 200));
    await page.getByRole('tab', { name: 'General' }).focus();
    await page.keyboard.press('ArrowLeft');
    expect(await frame(page)).toMatchObject({ selected: 'tab-sheets', title: 'Sheets', visible: ['panel-sheets'], focused: 'tab-sheets' });
    expect(await page.locator('.content').evaluate((content) => content.scrollTop)).toBe(0);
    await page.keyboard.press('ArrowRight');
    expect(await frame(page)).toMatchObject({ selected: 'tab-general', focused: 'tab-general' });
    await page.keyboard.press('End');
    expect(await frame(page)).toMatchObject({ selected: 'tab-sheets', tabIndexes: [-1, -1, -1, 0] });
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    expect(await frame(page)).toMatchObject({ selected: 'tab-editor', title: 'Editor', focused: 'tab-editor' });
  });

  test('the tab chosen last is the one the window opens on next time', async () => {
    const { page } = await open();
    await showTab(page, 'Calculation');
    expect(await page.evaluate(() => localStorage.getItem('pellan.settings.tab'))).toBe('calc');
    await page.reload();
    await page.locator('.tab').first().waitFor();
    expect(await frame(page)).toMatchObject({ selected: 'tab-calc', title: 'Calculation', visible: ['panel-calc'] });
  });

  test('a stored tab opens only when it is one of the four ids', async () => {
    const { page } = await open();
    const opened = [];
    for (const stored of ['sheets', 'Sheets', '', 'settings']) {
      await page.evaluate((value) => localStorage.setItem('pellan.settings.tab', value), stored);
      await page.reload();
      await page.locator('.tab').first().waitFor();
      opened.push((await frame(page)).selected);
    }
    expect(opened).toEqual(['tab-sheets', 'tab-general', 'tab-general', 'tab-general']);
  });

  test('storage that throws opens General and the tabs still work', async () => {
    const { page } = await open({}, () => {
      Storage.prototype.getItem = () => {
        throw new Error('storage is off');
      };
      Storage.prototype.setItem = () => {
        throw new Error('storage is off');
      };
    });
    expect((await frame(page)).selected).toBe('tab-general');
    await showTab(page, 'Sheets');
    expect((await frame(page)).selected).toBe('tab-sheets');
  });

  test('when get_settings fails the window shows only the message, and Escape does not close it', async () => {
    const { page, shell } = await pages.open('/settings.html', { script: script({ get_settings: { error: 'Something broke' } }) });
    await poll(() => page.locator('#app').textContent()).toBe('Couldn’t load the settings: Something broke');
    expect(await page.locator('#app *').count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(commands(await shell.calls())).toEqual(['get_settings']);
  });

  test('a plain Escape closes the window; with Shift held it does nothing; a failed close is logged', async () => {
    const { page, shell, logged } = await open({ 'plugin:window|close': { error: 'no window' } });
    await page.keyboard.press('Shift+Escape');
    expect(await shell.calls('plugin:window|close')).toEqual([]);
    await page.keyboard.press('Escape');
    await shell.waitForCall('plugin:window|close');
    await poll(() => logged).toEqual([expect.stringMatching(/^error: close settings failed/)]);
  });
});

describe('settings controls', () => {
  test('a refused switch flips back with the refusal under it; the next click clears it before sending', async () => {
    const { page, shell } = await open({ update_settings: { hold: true } });
    const login = switchNamed(page, 'Open Pellan at login');
    const refusal = errorUnder(page, '#' + (await login.getAttribute('id')));
    await login.click();
    // The switch shows the change before the backend answers.
    expect(await login.getAttribute('aria-checked')).toBe('true');
    await shell.release('update_settings', { error: "Couldn't change Open at Login: no autostart folder" });
    await poll(() => login.getAttribute('aria-checked')).toBe('false');
    expect(await refusal.textContent()).toBe("Couldn't change Open at Login: no autostart folder");
    expect(await refusal.isVisible()).toBe(true);
    expect(await refusal.getAttribute('role')).toBe('alert');

    await page.getByText('Open Pellan at login').click(); // the label toggles its switch
    expect(await refusal.isVisible()).toBe(false);
    await shell.release('update_settings', { value: testSettings({ openAtLogin: true }) });
    await poll(() => login.getAttribute('aria-checked')).toBe('true');
    expect(await patches(shell)).toEqual([{ openAtLogin: true }, { openAtLogin: true }]);
  });

  test('the echo of a change re-renders once: an equal reply or event evaluates no preview again', async () => {
    const { page, shell } = await open({ update_settings: { value: testSettings({ keepOnTop: true }) } });
    await shell.waitForCall('evaluate', 2);
    await switchNamed(page, 'Keep on top of other windows').click();
    await shell.waitForCall('evaluate', 4);
    await shell.emit('settings-changed', testSettings({ keepOnTop: true }));
    // An event that changes something is the check point: the echo before it did nothing.
    await shell.emit('settings-changed', testSettings({ keepOnTop: true, theme: 'dark' }));
    expect(await shell.calls('evaluate')).toHaveLength(6);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    expect(await switchNamed(page, 'Keep on top of other windows').getAttribute('aria-checked')).toBe('true');
  });

  test('a change made elsewhere re-renders the controls', async () => {
    const { page, shell } = await open();
    await shell.emit('settings-changed', testSettings({ keepOnTop: true, showIn: 'menubar' }));
    expect(await switchNamed(page, 'Keep on top of other windows').getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('button', { name: 'Tray only' }).getAttribute('aria-pressed')).toBe('true');
  });

  test('the segment of the stored value sends nothing, also while another value is on its way', async () => {
    const { page, shell } = await open({ update_settings: { hold: true } });
    await showTab(page, 'Editor');
    const segment = (name: string) => page.getByRole('group', { name: 'Appearance' }).getByRole('button', { name });
    await segment('Match system').click();
    await segment('Dark').click();
    expect(await segment('Dark').getAttribute('aria-pressed')).toBe('true');
    await segment('Match system').click();
    expect(await segment('Dark').getAttribute('aria-pressed')).toBe('true');
    await shell.release('update_settings', { value: testSettings({ theme: 'dark' }) });
    await poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    expect(await patches(shell)).toEqual([{ theme: 'dark' }]);
  });

  test('a select sends its value in the key’s own type and is put back when refused', async () => {
    const { page, shell } = await open({ update_settings: { error: 'fontSize must be one of [13, 14, 15, 16, 18], not 16' } });
    await showTab(page, 'Editor');
    const size = page.getByLabel('Size');
    await size.selectOption('16');
    await poll(() => size.inputValue()).toBe('14');
    expect(await patches(shell)).toEqual([{ fontSize: 16 }]);
    expect(await page.locator('.field-error:visible').allTextContents()).toEqual([
      'fontSize must be one of [13, 14, 15, 16, 18], not 16',
    ]);
    await page.getByLabel('Font', { exact: true }).selectOption('menlo');
    await shell.waitForCall('update_settings', 2);
    expect((await patches(shell))[1]).toEqual({ font: 'menlo' });
  });

  test('on Linux the font menu names installed families, not Apple’s fonts', async () => {
    const { page } = await open();
    await showTab(page, 'Editor');
    const options = await page
      .getByLabel('Font', { exact: true })
      .locator('option')
      .evaluateAll((all) => all.map((option) => [option.getAttribute('value'), option.textContent]));
    expect(options.map(([value]) => value)).toEqual(['jetbrains', 'sfmono', 'menlo', 'system']);
    const [jetbrains, sfmono, menlo, system] = options.map(([, text]) => text);
    expect([jetbrains, system]).toEqual(['JetBrains Mono', 'System font (proportional)']);
    expect([...linuxFontFamilies.sfmono!, 'System monospace']).toContain(sfmono);
    // The test machines have DejaVu Sans Mono, the monospace font of Debian's fontconfig.
    expect(menlo).toBe('DejaVu Sans Mono');
  });

  test('the Show Pellan in choices and note use the tray words off the mac', async () => {
    const { page } = await open();
    const group = page.getByRole('group', { name: 'Show Pellan in' });
    expect(await group.getByRole('button').allTextContents()).toEqual(['Tray and taskbar', 'Tray only', 'Taskbar only']);
    expect(await page.getByText('Tray only keeps Pellan off the taskbar.').textContent()).toBe(
      'Tray only keeps Pellan off the taskbar. With taskbar only, closing the window quits Pellan.',
    );
  });
});

describe('the shortcut recorder', () => {
  const showRecorder = (page: Page) => page.getByRole('button', { name: 'Record shortcut for show or hide window' });
  const quickRecorder = (page: Page) => page.getByRole('button', { name: 'Record shortcut for quick calc panel' });
  const recorderError = (page: Page, n: number) => page.locator('.recorder').nth(n).locator('xpath=../..').locator('.field-error');

  test('shows the shortcuts, the held modifiers while recording, and the hint for a key alone', async () => {
    const { page, shell } = await open({ get_settings: { value: testSettings({ shortcutQuick: '' }) } });
    const recorder = showRecorder(page);
    expect(await page.locator('.recorder').allTextContents()).toEqual(['Ctrl+Alt+Space', 'None']);
    await recorder.click();
    expect(await recorder.textContent()).toBe('Press keys…');
    expect(await recorder.getAttribute('aria-pressed')).toBe('true');
    expect(await recorder.getAttribute('class')).toBe('recorder recording');
    await page.keyboard.down('Control');
    expect(await recorder.textContent()).toBe('Ctrl+…');
    await page.keyboard.down('Alt');
    expect(await recorder.textContent()).toBe('Ctrl+Alt+…');
    await page.keyboard.up('Alt');
    expect(await recorder.textContent()).toBe('Ctrl+…');
    await page.keyboard.up('Control');
    await page.keyboard.press('KeyK');
    expect(await recorder.textContent()).toBe('Press keys…');
    expect(await recorderError(page, 0).textContent()).toBe('Use at least one of Ctrl, Alt, Shift, Super, or an F-key.');
    await page.keyboard.down('Shift');
    expect(await recorderError(page, 0).isVisible()).toBe(false);
    await page.keyboard.up('Shift');
    expect(await trace(shell, ['suspend_shortcuts', 'update_settings'])).toEqual([['suspend_shortcuts', { suspended: true }]]);
  });

  test('a modifier’s key-up drops it even when the event still carries its flag, as under X11', async () => {
    const { page } = await open();
    const recorder = showRecorder(page);
    await recorder.click();
    // Each step: the event as X11 delivers it, then the prompt it leaves.
    const steps: Array<[string, string, string, string[], string]> = [
      ['keydown', 'ControlLeft', 'Control', ['ctrl'], 'Ctrl+…'],
      ['keydown', 'AltLeft', 'Alt', ['ctrl', 'alt'], 'Ctrl+Alt+…'],
      ['keyup', 'AltLeft', 'Alt', ['ctrl', 'alt'], 'Ctrl+…'],
      ['keyup', 'ControlLeft', 'Control', ['ctrl'], 'Press keys…'],
      ['keydown', 'ShiftLeft', 'Shift', ['shift'], 'Shift+…'],
      ['keyup', 'ShiftLeft', 'Shift', ['shift'], 'Press keys…'],
      ['keydown', 'MetaLeft', 'Meta', ['meta'], 'Super+…'],
      ['keyup', 'MetaLeft', 'Meta', ['meta'], 'Press keys…'],
    ];
    for (const [type, code, key, held, prompt] of steps) {
      await recorder.evaluate(
        (button, [type, code, key, held]) =>
          button.dispatchEvent(
            new KeyboardEvent(type as string, {
              code: code as string,
              key: key as string,
              ctrlKey: held.includes('ctrl'),
              altKey: held.includes('alt'),
              shiftKey: held.includes('shift'),
              metaKey: held.includes('meta'),
              bubbles: true,
              cancelable: true,
            }),
          ),
        [type, code, key, held] as const,
      );
      expect(await recorder.textContent(), `${type} ${code}`).toBe(prompt);
    }
    expect(await recorder.getAttribute('aria-pressed')).toBe('true');
  });

  test('on Linux the Super key is named Super: the shortcut, the prompt and the backend’s refusal', async () => {
    const refusal = '“Shift+KeyK” needs Ctrl, Alt or Super: without one it would block typing in other apps';
    const { page, shell } = await open({
      get_settings: { value: testSettings({ shortcutShow: 'Super+Alt+KeyK' }) },
      update_settings: { error: refusal },
    });
    expect(await showRecorder(page).textContent()).toBe('Alt+Super+K');
    await quickRecorder(page).click();
    await page.keyboard.down('Meta');
    expect(await quickRecorder(page).textContent()).toBe('Super+…');
    await page.keyboard.up('Meta');
    await page.keyboard.press('Shift+KeyK');
    await shell.waitForCall('update_settings');
    await poll(() => recorderError(page, 1).textContent()).toBe(refusal);
  });

  test('a new shortcut is sent only after the resume has answered', async () => {
    const { page, shell } = await open({
      suspend_shortcuts: [{ value: null }, { hold: true }],
      update_settings: { value: testSettings({ shortcutShow: 'Control+Alt+KeyK' }) },
    });
    await showRecorder(page).click();
    await page.keyboard.press('Control+Alt+KeyK');
    await shell.waitForCall('suspend_shortcuts', 2);
    expect(await showRecorder(page).getAttribute('aria-pressed')).toBe('false');
    expect(await shell.calls('update_settings')).toEqual([]);
    await shell.release('suspend_shortcuts', { value: null });
    await shell.waitForCall('update_settings');
    expect(await trace(shell, ['suspend_shortcuts', 'update_settings'])).toEqual([
      ['suspend_shortcuts', { suspended: true }],
      ['suspend_shortcuts', { suspended: false }],
      ['update_settings', { patch: { shortcutShow: 'Control+Alt+KeyK' } }],
    ]);
    await poll(() => showRecorder(page).textContent()).toBe('Ctrl+Alt+K');
  });

  test('an F-key alone, Delete alone, and Delete or Tab with a modifier', async () => {
    const recorded: Array<[string, Partial<Settings>, string]> = [
      ['F5', { shortcutQuick: 'F5' }, 'F5'],
      ['Delete', { shortcutQuick: '' }, 'None'],
      ['Control+Delete', { shortcutQuick: 'Control+Delete' }, 'Ctrl+⌦'],
      ['Control+Tab', { shortcutQuick: 'Control+Tab' }, 'Ctrl+⇥'],
    ];
    const { page, shell } = await open({
      update_settings: recorded.map(([, saved]) => ({ value: testSettings(saved) })),
    });
    for (const [n, [keys, , label]] of recorded.entries()) {
      await quickRecorder(page).click();
      await page.keyboard.press(keys);
      await shell.waitForCall('update_settings', n + 1);
      await poll(() => quickRecorder(page).textContent()).toBe(label);
    }
    expect(await patches(shell)).toEqual(recorded.map(([, saved]) => saved));
  });

  test('the other shortcut’s combination is refused by name; the same combination saves nothing', async () => {
    const { page, shell } = await open();
    await showRecorder(page).click();
    await page.keyboard.press('Control+Alt+Shift+Space');
    await shell.waitForCall('suspend_shortcuts', 2);
    await poll(() => recorderError(page, 0).textContent()).toBe(
      'Ctrl+Alt+Shift+Space is already used for “Quick calc panel”.',
    );
    expect(await showRecorder(page).textContent()).toBe('Ctrl+Alt+Space');
    await showRecorder(page).click();
    expect(await recorderError(page, 0).isVisible()).toBe(false);
    await page.keyboard.press('Control+Alt+Space');
    await shell.waitForCall('suspend_shortcuts', 4);
    expect(await showRecorder(page).textContent()).toBe('Ctrl+Alt+Space');
    expect(await recorderError(page, 0).isVisible()).toBe(false);
    expect(await shell.calls('update_settings')).toEqual([]);
    // The Space that ended the recording did not start it again.
    expect(await showRecorder(page).getAttribute('aria-pressed')).toBe('false');
  });

  test('the backend’s refusal is shown and the old shortcut comes back', async () => {
    const refusal = "Couldn't use Control+Alt+KeyK as a shortcut; another app may be using it (grabbed)";
    const { page, shell } = await open({ update_settings: { error: refusal } });
    await showRecorder(page).click();
    await page.keyboard.press('Control+Alt+KeyK');
    await shell.waitForCall('update_settings');
    await poll(() => recorderError(page, 0).textContent()).toBe(refusal);
    expect(await showRecorder(page).textContent()).toBe('Ctrl+Alt+Space');
  });

  test('Escape while recording only cancels; a plain Escape afterwards closes the window', async () => {
    const { page, shell } = await open();
    await showRecorder(page).click();
    await page.keyboard.press('Escape');
    await shell.waitForCall('suspend_shortcuts', 2);
    expect(await showRecorder(page).getAttribute('aria-pressed')).toBe('false');
    expect(await shell.calls('plugin:window|close')).toEqual([]);
    await page.keyboard.press('Escape');
    await shell.waitForCall('plugin:window|close');
    expect(await shell.calls('update_settings')).toEqual([]);
  });

  test('starting the second recorder cancels the first: its resume goes out before the new suspend', async () => {
    const { page, shell } = await open();
    await showRecorder(page).click();
    await quickRecorder(page).click();
    await shell.waitForCall('suspend_shortcuts', 3);
    expect((await trace(shell, ['suspend_shortcuts'])).map(([, args]) => args)).toEqual([
      { suspended: true },
      { suspended: false },
      { suspended: true },
    ]);
    expect(await page.locator('.recorder.recording').count()).toBe(1);
    expect(await quickRecorder(page).getAttribute('aria-pressed')).toBe('true');
    expect(await showRecorder(page).textContent()).toBe('Ctrl+Alt+Space');
  });

  test('Shift+Tab moves the focus back and cancels; a second click cancels too', async () => {
    const { page, shell } = await open();
    await quickRecorder(page).click();
    await page.keyboard.press('Shift+Tab');
    await shell.waitForCall('suspend_shortcuts', 2);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Record shortcut for show or hide window',
    );
    expect(await page.locator('.recorder.recording').count()).toBe(0);
    await showRecorder(page).click();
    await showRecorder(page).click();
    await shell.waitForCall('suspend_shortcuts', 4);
    expect(await page.locator('.recorder.recording').count()).toBe(0);
    expect(await shell.calls('update_settings')).toEqual([]);
  });

  test('the window going away while recording resumes the shortcuts', async () => {
    const { page, shell } = await open();
    await showRecorder(page).click();
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    await shell.waitForCall('suspend_shortcuts', 2);
    expect((await shell.calls('suspend_shortcuts'))[1]?.args).toEqual({ suspended: false });
  });

  test.each([
    ['everywhere', false],
    ['own-windows', true],
  ])('where the shortcuts reach %s, the custom-shortcut note shows: %s', async (reach, shown) => {
    const { page, shell } = await open({ shortcut_reach: { value: reach } });
    await shell.waitForCall('shortcut_reach');
    const note = page.locator('.shortcut-reach');
    await poll(() => note.isVisible()).toBe(shown);
    expect(await note.textContent()).toBe(
      'This desktop gives apps no global shortcuts, so these work only while a Pellan window has the focus. ' +
        'To use them everywhere, add a custom shortcut in the desktop’s keyboard settings that runs ' +
        '“pellan --shortcut show” or “pellan --shortcut quick”.',
    );
  });
});

describe('the sheets folder', () => {
  const pathShown = (page: Page) =>
    page.locator('.path-box').evaluate((box) => ({
      text: box.querySelector('.path-text')?.textContent,
      title: box.getAttribute('title'),
    }));

  test('shows the folder under home with “~”, names Linux ways to sync, and names the file manager', async () => {
    const { page } = await open();
    await showTab(page, 'Sheets');
    await poll(() => pathShown(page)).toEqual({
      text: '~/.local/share/app.pellan/sheets',
      title: '/home/pellan/.local/share/app.pellan/sheets',
    });
    expect(await page.getByText('Each sheet is a plain .txt file.').textContent()).toBe(
      'Each sheet is a plain .txt file. Pick a synced folder, such as one of Nextcloud, Dropbox or Syncthing, to use the same sheets on several computers.',
    );
    expect(await page.locator('.link-button').last().textContent()).toBe('Show in file manager');
  });

  test('without the home folder the full path is shown', async () => {
    const { page, shell } = await open({ 'plugin:path|resolve_directory': { error: 'no home' } });
    await shell.waitForCall('plugin:path|resolve_directory');
    await showTab(page, 'Sheets');
    expect(await pathShown(page)).toEqual({
      text: '/home/pellan/.local/share/app.pellan/sheets',
      title: '/home/pellan/.local/share/app.pellan/sheets',
    });
  });

  test('Change… waits for the picker, then takes the new settings from get_settings', async () => {
    const moved = testSettings({ sheetsFolder: '/home/pellan/Dropbox/Sheets' });
    const { page, shell } = await open({
      get_settings: [{ value: testSettings() }, { value: moved }],
      choose_sheets_folder: { hold: true },
    });
    await showTab(page, 'Sheets');
    const change = page.getByRole('button', { name: 'Change…' });
    await change.click();
    expect(await change.isDisabled()).toBe(true);
    await shell.release('choose_sheets_folder', { value: '/home/pellan/Dropbox/Sheets' });
    await poll(() => pathShown(page)).toEqual({ text: '~/Dropbox/Sheets', title: '/home/pellan/Dropbox/Sheets' });
    expect(await change.isDisabled()).toBe(false);
    // The settings-changed the backend sent meanwhile brings nothing new.
    await shell.emit('settings-changed', moved);
    expect(await shell.calls('evaluate')).toHaveLength(4);
  });

  test('a cancelled picker changes nothing and shows nothing', async () => {
    const { page, shell } = await open({ choose_sheets_folder: { value: null } });
    await showTab(page, 'Sheets');
    const change = page.getByRole('button', { name: 'Change…' });
    await change.click();
    await poll(() => change.isDisabled()).toBe(false);
    expect(await shell.calls('get_settings')).toHaveLength(1);
    expect(await page.locator('.field-error:visible').count()).toBe(0);
  });

  test.each([
    ['a folder that cannot be used', 'Change…', 'choose_sheets_folder', "Couldn't use /media/usb as the sheets folder: read-only"],
    ['a folder that cannot be shown', 'Show in file manager', 'reveal_sheets_folder', "Couldn't show the sheets folder: no file manager"],
  ])('%s shows the backend’s text under the path', async (_name, button, command, text) => {
    const { page, shell } = await open({ [command]: { error: text } });
    await showTab(page, 'Sheets');
    await page.getByRole('button', { name: button }).click();
    await shell.waitForCall(command);
    await poll(() => page.locator('.field-error:visible').allTextContents()).toEqual([text]);
    expect((await pathShown(page)).text).toBe('~/.local/share/app.pellan/sheets');
  });
});

describe('the global variables', () => {
  const globals = (page: Page) => page.getByLabel('Global variables');

  async function openGlobals(change: Script = {}) {
    const opened = await open({ get_settings: { value: testSettings({ globals: 'rate = 2' }) }, ...change });
    await showTab(opened.page, 'Sheets');
    await globals(opened.page).click();
    await opened.page.keyboard.press('End');
    return opened;
  }

  test('are saved 400 ms after the last keystroke, once; typing the stored text back sends nothing', async () => {
    const { page, shell } = await openGlobals({ update_settings: { value: testSettings({ globals: 'rate = 2.5' }) } });
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.keyboard.type('.5');
    await page.clock.runFor(399);
    expect(await shell.calls('update_settings')).toEqual([]);
    await page.clock.runFor(1);
    expect(await patches(shell)).toEqual([{ globals: 'rate = 2.5' }]);

    await page.keyboard.type('0');
    await page.keyboard.press('Backspace');
    await page.clock.runFor(1000);
    expect(await shell.calls('update_settings')).toHaveLength(1);
  });

  test('a change from elsewhere waits until the text area has lost the focus with nothing pending', async () => {
    const { page, shell } = await openGlobals();
    await page.keyboard.type('0');
    await shell.emit('settings-changed', testSettings({ globals: 'from = elsewhere' }));
    expect(await globals(page).inputValue()).toBe('rate = 20');
    // Nothing is typed any more; the blur lands the stored text.
    await page.keyboard.press('Backspace');
    await shell.emit('settings-changed', testSettings({ globals: 'from = elsewhere', theme: 'dark' }));
    expect(await globals(page).inputValue()).toBe('rate = 2');
    await page.getByRole('tab', { name: 'Sheets' }).focus();
    expect(await globals(page).inputValue()).toBe('from = elsewhere');
  });

  test('Escape right after typing saves the text before the window closes', async () => {
    const { page, shell } = await openGlobals({ update_settings: { value: testSettings({ globals: 'rate = 3' }) } });
    await page.keyboard.press('Backspace');
    await page.keyboard.type('3');
    await page.keyboard.press('Escape');
    await shell.waitForCall('plugin:window|close');
    expect(await trace(shell, ['update_settings', 'plugin:window|close'])).toEqual([
      ['update_settings', { patch: { globals: 'rate = 3' } }],
      ['plugin:window|close', {}],
    ]);
  });

  test('the window closing by other means saves the typed text too', async () => {
    const { page, shell } = await openGlobals({ update_settings: { value: testSettings({ globals: 'rate = 24' }) } });
    await page.keyboard.type('4');
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    expect(await patches(shell)).toEqual([{ globals: 'rate = 24' }]);
  });

  test('the shell’s flush before the window goes sends the typed text and ends only once it is answered', async () => {
    const { page, shell } = await openGlobals({ update_settings: { hold: true } });
    await page.keyboard.type(' ; c = 3');
    await page.evaluate(() => {
      const flushed = window as unknown as { __PELLAN_FLUSH__(): Promise<void>; flushDone?: boolean };
      void flushed.__PELLAN_FLUSH__().then(() => (flushed.flushDone = true));
    });
    // The page's leaving handler sends its call a turn after the flush began.
    await poll(() => patches(shell)).toEqual([{ globals: 'rate = 2 ; c = 3' }]);
    const flushed = () => page.evaluate(() => (window as unknown as { flushDone?: boolean }).flushDone === true);
    expect(await flushed()).toBe(false);
    await shell.release('update_settings', { value: testSettings({ globals: 'rate = 2 ; c = 3' }) });
    await poll(flushed).toBe(true);
  });

  test('a refused text stays while focused, with the refusal under it, and the stored text comes back on blur', async () => {
    const { page, shell } = await openGlobals({ update_settings: { error: 'Invalid value for globals: too long' } });
    await page.keyboard.type('0');
    await shell.waitForCall('update_settings');
    await poll(() => page.locator('.field-error:visible').allTextContents()).toEqual(['Invalid value for globals: too long']);
    expect(await globals(page).inputValue()).toBe('rate = 20');
    await page.getByRole('tab', { name: 'Sheets' }).focus();
    expect(await globals(page).inputValue()).toBe('rate = 2');
  });
});

describe('the updates section', () => {
  const statusLine = (page: Page) =>
    page.locator('.update-status').evaluate((line) => ({
      hidden: (line as HTMLElement).hidden,
      text: line.querySelector('span')?.textContent,
      restart: !(line.querySelector('.link-button') as HTMLElement).hidden,
    }));
  const checkNow = (page: Page) => page.getByRole('button', { name: 'Check now' });

  test('idle hides the line; the version note shows; a failed update_status is shown', async () => {
    const { page, shell } = await open({ update_status: { error: 'Command update_status not found' } });
    await poll(() => page.locator('.field-error:visible').allTextContents()).toEqual(['Command update_status not found']);
    expect((await statusLine(page)).hidden).toBe(true);
    expect(await checkNow(page).isDisabled()).toBe(false);
    await poll(() => page.getByText('Pellan 0.2.0').isVisible()).toBe(true);
    await shell.emit('update-status', testStatus({ state: 'idle' }));
    expect((await statusLine(page)).hidden).toBe(true);
  });

  test('an update-status event that arrives before the update_status reply wins over it', async () => {
    const { page, shell } = await open({ update_status: { hold: true } });
    await shell.emit('update-status', testStatus({ state: 'checking' }));
    await shell.release('update_status', { value: testStatus({ state: 'up-to-date', checkedAt: Date.now() }) });
    await shell.emit('settings-changed', testSettings({ theme: 'dark' })); // a later turn
    expect(await statusLine(page)).toEqual({ hidden: false, text: 'Checking…', restart: false });
    expect(await checkNow(page).isDisabled()).toBe(true);
  });

  test('a ready update offers the restart; a refused install is shown and the link works again', async () => {
    const { page, shell } = await open({
      update_status: { value: testStatus({ state: 'ready', version: '1.4.0' }) },
      install_update: { error: "There's no downloaded update to install" },
    });
    await poll(() => statusLine(page)).toEqual({ hidden: false, text: 'Pellan 1.4.0 is ready · ', restart: true });
    const restart = page.getByRole('button', { name: 'Restart to update' });
    await restart.click();
    await poll(() => page.locator('.field-error:visible').allTextContents()).toEqual([
      "There's no downloaded update to install",
    ]);
    expect(await restart.isDisabled()).toBe(false);
    await shell.emit('update-status', testStatus({ state: 'downloading', version: '1.5.0' }));
    expect(await statusLine(page)).toEqual({ hidden: false, text: 'Downloading Pellan 1.5.0…', restart: false });
  });

  test('Check now is disabled while its call runs, and the line follows the events', async () => {
    const { page, shell } = await open({ check_for_updates: { hold: true } });
    await checkNow(page).click();
    expect(await checkNow(page).isDisabled()).toBe(true);
    await shell.emit('update-status', testStatus({ state: 'checking' }));
    await shell.emit('update-status', testStatus({ state: 'error', error: "Can't reach the update server" }));
    await shell.release('check_for_updates', { value: testStatus({ state: 'error' }) });
    await poll(() => checkNow(page).isDisabled()).toBe(false);
    expect((await statusLine(page)).text).toBe('Couldn’t check for updates: Can\'t reach the update server');
  });

  test('the time since the last check moves on every 30 seconds without new events', async () => {
    const { page, shell } = await open();
    // The page's repeating timer starts with the page, so the clock must be there first.
    await page.context().clock.install();
    await page.reload();
    await page.locator('.tab').first().waitFor();
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1000);
    await shell.emit('update-status', testStatus({ state: 'up-to-date', checkedAt: now - 39_000 }));
    expect((await statusLine(page)).text).toBe('Pellan is up to date · checked just now');
    await page.clock.runFor(30_000);
    expect((await statusLine(page)).text).toBe('Pellan is up to date · checked 1 minute ago');
  });
});

describe('the previews', () => {
  const header: LineResult = { kind: 'header', display: null, error: null, copy: null };
  const editorResults = [
    valueLine('4'),
    header,
    valueLine('4,800'),
    valueLine('2,100'),
    valueLine('6,900'),
    errorLine('Unknown word “prev”'),
    valueLine('Fri, 25 Dec 2026'),
  ];
  const editorCells = (page: Page) =>
    page
      .locator('.pv-result')
      .evaluateAll((cells) => cells.map((cell) => [cell.textContent, (cell as HTMLElement).title]));
  const body = (page: Page) =>
    page.locator('.pv-body').evaluate((el) => ({
      font: el.style.getPropertyValue('--pv-font'),
      size: el.style.getPropertyValue('--pv-size'),
      row: el.style.getPropertyValue('--pv-row'),
      classes: el.className,
    }));

  test('the editor preview shows the six shown rows’ results and follows the settings', async () => {
    const { page, shell } = await open({ evaluate: { value: editorResults } });
    const request = await shell.waitForCall('evaluate');
    expect(request.args).toEqual({
      src: 'drives = 4\n# Budget\nDrives: drives * 1.2k\nEnclosure: 2.1k\nsum\nprev - 10%   // Black Friday\narrives = today + 9 days',
      sheetId: null,
    });
    await showTab(page, 'Editor');
    await poll(() => editorCells(page)).toEqual([
      ['', ''],
      ['4,800', ''],
      ['2,100', ''],
      ['6,900', ''],
      ['', 'Unknown word “prev”'],
      ['Fri, 25 Dec 2026', ''],
    ]);
    expect(await page.locator('.pv-text').allTextContents()).toEqual([
      '# Budget',
      'Drives: drives * 1.2k',
      'Enclosure: 2.1k',
      'sum',
      'prev - 10%   // Black Friday',
      'arrives = today + 9 days',
    ]);
    expect(await page.locator('.pv-v').allTextContents()).toEqual(['drives', 'arrives']);
    expect(await body(page)).toEqual({
      font: "'JetBrains Mono', ui-monospace, Menlo, monospace",
      size: '14px',
      row: '30px',
      classes: 'pv-body pv-current',
    });
    expect(await page.locator('.pv-num').first().isVisible()).toBe(false);

    await shell.emit(
      'settings-changed',
      testSettings({ fontSize: 18, lineSpacing: 'compact', font: 'menlo', syntaxHighlighting: false, lineNumbers: true, highlightCurrentLine: false }),
    );
    expect(await body(page)).toEqual({
      font: "'DejaVu Sans Mono', 'Bitstream Vera Sans Mono', monospace",
      size: '18px',
      row: '28px',
      classes: 'pv-body pv-plain pv-numbers',
    });
    expect(await page.locator('.pv-num').allTextContents()).toEqual(['1', '2', '3', '4', '5', '6']);
    expect(await page.locator('.pv-num').first().isVisible()).toBe(true);
    // Without highlighting only the header stays bold, and the comment is upright ink.
    const looks = await page.locator('.pv-c, .pv-h, .pv-f').evaluateAll((spans) =>
      spans.map((span) => {
        const style = getComputedStyle(span);
        return `${span.textContent} ${style.fontWeight} ${style.fontStyle}`;
      }),
    );
    expect(looks).toEqual(['# Budget 600 normal', 'sum 400 normal', 'prev 400 normal', '// Black Friday 400 normal', 'today 400 normal']);
  });

  test('a failed evaluation empties the preview cells', async () => {
    const { page, shell } = await open({ evaluate: [{ value: editorResults }, { value: editorResults }, { error: 'engine gone' }] });
    await showTab(page, 'Editor');
    await poll(() => page.locator('.pv-result').nth(1).textContent()).toBe('4,800');
    await shell.emit('settings-changed', testSettings({ decimals: 2 }));
    await poll(() => editorCells(page)).toEqual(Array.from({ length: 6 }, () => ['', '']));
    expect(await page.locator('.calc-copied').textContent()).toBe('—');
  });

  test('the copy example changes at once with the copy settings, before the new results arrive', async () => {
    const calc = [valueLine('1,785'), valueLine('411,522.630333'), valueLine('4,000,000 KB', '4,000,000', '4000000', 'KB'), emptyLine];
    const { page, shell } = await open({
      evaluate: [{ value: calc }, { value: calc }, { hold: true }],
      update_settings: [{ value: testSettings({ copyAs: 'plain' }) }, { value: testSettings({ copyAs: 'plain', copyIncludesUnit: false }) }],
    });
    await showTab(page, 'Calculation');
    const copied = page.locator('.calc-copied');
    await poll(() => copied.textContent()).toBe('4,000,000 KB');
    expect(await page.locator('.calc-result').allTextContents()).toEqual(['1,785', '411,522.630333', '4,000,000 KB', '']);
    await page.getByRole('button', { name: 'Plain number' }).click();
    await poll(() => copied.textContent()).toBe('4000000 KB');
    await switchNamed(page, 'Include the unit when copying').click();
    await poll(() => copied.textContent()).toBe('4000000');
    expect((await shell.calls('evaluate')).length).toBe(6);
  });

  test('switching the kilobyte re-evaluates and shows the new result', async () => {
    const before = [valueLine('1,785'), valueLine('1'), valueLine('4,000,000 KB'), valueLine('Tue, 29 Dec 2026')];
    const after = [valueLine('1,785'), valueLine('1'), valueLine('3,906,250 KB'), valueLine('Tue, 29 Dec 2026')];
    const { page, shell } = await open({
      evaluate: [{ value: before }, { value: before }, { value: after }],
      update_settings: { value: testSettings({ kbBytes: 1024 }) },
    });
    await showTab(page, 'Calculation');
    await page.getByRole('button', { name: '1,024 bytes' }).click();
    await shell.waitForCall('evaluate', 4);
    await poll(() => page.locator('.calc-result').nth(2).textContent()).toBe('3,906,250 KB');
    expect(await patches(shell)).toEqual([{ kbBytes: 1024 }]);
    expect(await page.locator('.calc-result').nth(2).getAttribute('title')).toBe('');
  });

  test('texts from the backend go in as text, never as markup', async () => {
    const markup = '<img class="injected" src=x onerror="document.body.dataset.ran=1">';
    const { page, shell } = await open({
      get_settings: { value: testSettings({ globals: markup, sheetsFolder: `/home/pellan/${markup}` }) },
      evaluate: { value: [valueLine(markup), errorLine(markup), valueLine(markup), valueLine(markup)] },
      update_settings: { error: markup },
    });
    await switchNamed(page, 'Open Pellan at login').click();
    await shell.waitForCall('update_settings');
    await poll(() => page.locator('.field-error:visible').allTextContents()).toEqual([markup]);
    await showTab(page, 'Sheets');
    expect(await page.locator('.path-text').textContent()).toBe(`~/${markup}`);
    expect(await page.getByLabel('Global variables').inputValue()).toBe(markup);
    expect(await page.locator('img.injected').count()).toBe(0);
  });
});
