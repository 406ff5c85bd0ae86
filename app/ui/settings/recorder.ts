// The shortcut recorder of the General tab: a button that records a new global shortcut from
// the keyboard while the backend's shortcuts are suspended, and saves it as a one-key patch.
import { commandApi, type Settings } from '../shared';
import { FieldError, makeElement, saveSetting, uniqueId } from './controls';
import { classifyKey, modifiersAfterRelease, needsModifierText, recordingPrompt, shortcutLabel } from './shortcut-keys';
import type { SettingsStore } from './store';

export type ShortcutKey = 'shortcutShow' | 'shortcutQuick';

const shortcutNames: Record<ShortcutKey, string> = {
  shortcutShow: 'Show / hide window',
  shortcutQuick: 'Quick calc panel',
};
const otherShortcut: Record<ShortcutKey, ShortcutKey> = {
  shortcutShow: 'shortcutQuick',
  shortcutQuick: 'shortcutShow',
};

interface Recording {
  cancel(): void;
}

// At most one recorder of the page records at a time.
let recordingNow: Recording | null = null;

// Ignored both ways: the backend resumes the shortcuts itself when the window goes away.
function suspendShortcuts(suspended: boolean): Promise<void> {
  return commandApi.suspendShortcuts(suspended).then(
    () => undefined,
    () => undefined,
  );
}

export function ShortcutRecorder(store: SettingsStore, key: ShortcutKey, accessibleName: string): HTMLDivElement {
  const feedback = new FieldError();
  const hintId = uniqueId('rec-hint');
  const button = makeElement('button', {
    type: 'button',
    class: 'recorder',
    'aria-label': accessibleName,
    'aria-describedby': hintId,
  });
  let recording = false;

  const render = (settings: Settings = store.current()) => {
    button.classList.toggle('recording', recording);
    button.setAttribute('aria-pressed', String(recording));
    if (!recording) button.textContent = shortcutLabel(settings[key]);
  };

  const self: Recording = { cancel: () => void finish(null) };

  const start = () => {
    recordingNow?.cancel();
    feedback.clear();
    recording = true;
    recordingNow = self;
    button.textContent = 'Press keys…';
    render();
    // Keys reach the recorder only while it has the focus, and a web view may not give
    // a clicked button the focus by itself.
    button.focus();
    void suspendShortcuts(true);
  };

  // null: nothing recorded; '': the shortcut removed; otherwise the new accelerator.
  async function finish(value: string | null): Promise<void> {
    if (!recording) return;
    recording = false;
    if (recordingNow === self) recordingNow = null;
    render();
    // The backend must see the resume before the update that carries the new shortcut.
    await suspendShortcuts(false);
    const settings = store.current();
    if (value === null || value === settings[key]) return;
    const other = otherShortcut[key];
    if (value !== '' && value === settings[other]) {
      feedback.show(`${shortcutLabel(value)} is already used for “${shortcutNames[other]}”.`);
      return;
    }
    button.textContent = shortcutLabel(value);
    await saveSetting(store, { [key]: value }, feedback);
  }

  button.addEventListener('click', () => {
    if (recording) void finish(null);
    else start();
  });
  button.addEventListener('keydown', (event) => {
    if (!recording) return;
    // Tab moves the focus on, and the blur ends the recording.
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    const kind = classifyKey(event);
    switch (kind.type) {
      case 'cancel':
        void finish(null);
        break;
      case 'clear':
        void finish('');
        break;
      case 'set':
        void finish(kind.accelerator);
        break;
      case 'pending':
        feedback.clear();
        button.textContent = recordingPrompt(kind.modifiers);
        break;
      case 'needs-modifier':
        button.textContent = 'Press keys…';
        feedback.show(needsModifierText());
        break;
    }
  });
  button.addEventListener('keyup', (event) => {
    if (recording) button.textContent = recordingPrompt(modifiersAfterRelease(event));
  });
  button.addEventListener('blur', () => void finish(null));
  window.addEventListener('blur', () => void finish(null));
  window.addEventListener('pagehide', () => {
    if (recording) void suspendShortcuts(false);
  });

  render();
  store.subscribe(render);

  const row = makeElement('div', { class: 'row' }, [
    makeElement('span', {}, [shortcutNames[key]]),
    button,
    makeElement('span', { class: 'sr-only', id: hintId }, [
      'Press the new shortcut. Escape cancels, Delete removes the shortcut.',
    ]),
  ]);
  return makeElement('div', { class: 'row-wrap' }, [row, feedback.el]);
}
