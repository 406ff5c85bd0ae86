// The General tab: start at login, the first sheet, where Pellan shows itself, the two
// global shortcuts, the main window's behaviour, and the updates with their status line.
import {
  canCheckNow,
  commandApi,
  currentPlatform,
  onEvent,
  shellApi,
  updateStatusText,
  type ShowIn,
  type UpdateStatus,
} from '../shared';
import { buildNote, buildSection, buildSegmented, buildSwitch, FieldError, makeElement, type Choice } from './controls';
import { ShortcutRecorder } from './recorder';
import { failureText, type SettingsStore } from './store';

const statusRefreshMs = 30_000;

function showInChoices(): { choices: Array<Choice<ShowIn>>; note: string } {
  if (currentPlatform === 'mac') {
    return {
      choices: [
        { value: 'both', text: 'Menu bar and Dock' },
        { value: 'menubar', text: 'Menu bar only' },
        { value: 'dock', text: 'Dock only' },
      ],
      note: 'Menu bar only keeps Pellan out of the Dock and ⌘-Tab.',
    };
  }
  return {
    choices: [
      { value: 'both', text: 'Tray and taskbar' },
      { value: 'menubar', text: 'Tray only' },
      { value: 'dock', text: 'Taskbar only' },
    ],
    note: 'Tray only keeps Pellan off the taskbar. With taskbar only, closing the window quits Pellan.',
  };
}

// Shown only where the desktop binds no global shortcut for apps (a Wayland session
// without the portal's): the way left is a custom shortcut of the desktop's own.
export const ownWindowsNote =
  'This desktop gives apps no global shortcuts, so these work only while a Pellan window has the focus. ' +
  'To use them everywhere, add a custom shortcut in the desktop’s keyboard settings that runs ' +
  '“pellan --shortcut show” or “pellan --shortcut quick”.';

function shortcutReachNote(): HTMLSpanElement {
  const note = buildNote(ownWindowsNote);
  note.classList.add('shortcut-reach');
  note.hidden = true;
  commandApi.shortcutReach().then(
    (reach) => {
      note.hidden = reach !== 'own-windows';
    },
    () => undefined,
  );
  return note;
}

export function UpdatesSection(store: SettingsStore): HTMLDivElement {
  const feedback = new FieldError();
  const checkNow = makeElement('button', { type: 'button', class: 'button' }, ['Check now']);
  const statusText = makeElement('span');
  const restart = makeElement('button', { type: 'button', class: 'link-button' }, ['Restart to update']);
  const statusLine = makeElement('span', { class: 'note update-status', role: 'status' }, [statusText, restart]);
  const version = makeElement('span', { class: 'note', hidden: true });

  let status: UpdateStatus | null = null;
  let eventSeen = false;

  const render = () => {
    const shown = status === null ? null : updateStatusText(status, Date.now());
    statusLine.hidden = shown === null;
    statusText.textContent = shown === null ? '' : shown.restart ? `${shown.text} · ` : shown.text;
    restart.hidden = !shown?.restart;
    checkNow.disabled = status !== null && !canCheckNow(status.state);
  };

  render();
  onEvent('update-status', (payload) => {
    eventSeen = true;
    status = payload;
    render();
  }).catch((failure: unknown) => console.error('listening to update-status failed', failure));
  commandApi.updateStatus().then(
    (reply) => {
      // A later event always wins over the first reply.
      if (eventSeen) return;
      status = reply;
      render();
    },
    (failure: unknown) => feedback.show(failureText(failure)),
  );
  setInterval(render, statusRefreshMs);
  shellApi.appVersion().then(
    (text) => {
      version.textContent = `Pellan ${text}`;
      version.hidden = false;
    },
    () => undefined,
  );

  checkNow.addEventListener('click', () => {
    feedback.clear();
    checkNow.disabled = true;
    // The backend reports progress and outcome through update-status; the reply is not used.
    commandApi
      .checkForUpdates()
      .then(
        () => undefined,
        (failure: unknown) => feedback.show(failureText(failure)),
      )
      .finally(render);
  });
  restart.addEventListener('click', () => {
    feedback.clear();
    restart.disabled = true;
    commandApi
      .installUpdate()
      .catch((failure: unknown) => feedback.show(failureText(failure)))
      .finally(() => {
        restart.disabled = false;
      });
  });

  return buildSection('Updates', [
    buildSwitch(store, 'checkUpdates', 'Check for updates automatically'),
    makeElement('div', { class: 'update-row' }, [checkNow, statusLine]),
    feedback.el,
    version,
  ]).el;
}

export function buildGeneralTab(store: SettingsStore): HTMLDivElement {
  const showIn = showInChoices();
  const showInSection = buildSection('Show Pellan in', [], { align: 'control', group: false });
  showInSection.body.append(
    buildSegmented(store, 'showIn', showIn.choices, { labelledBy: showInSection.labelId }),
    buildNote(showIn.note),
  );
  return makeElement('div', { class: 'sections' }, [
    buildSection('Startup', [
      buildSwitch(store, 'openAtLogin', 'Open Pellan at login'),
      buildSwitch(store, 'reopenLastSheet', 'Reopen the last sheet'),
    ]).el,
    showInSection.el,
    buildSection(
      'Keyboard shortcuts',
      [
        ShortcutRecorder(store, 'shortcutShow', 'Record shortcut for show or hide window'),
        ShortcutRecorder(store, 'shortcutQuick', 'Record shortcut for quick calc panel'),
        shortcutReachNote(),
      ],
      { align: 'control' },
    ).el,
    buildSection('Window', [
      buildSwitch(store, 'keepOnTop', 'Keep on top of other windows'),
      buildSwitch(store, 'hideOnBlur', 'Hide when Pellan loses focus'),
    ]).el,
    makeElement('hr', { class: 'divider' }),
    UpdatesSection(store),
  ]);
}
