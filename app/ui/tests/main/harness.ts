// The harness page's script: the main window's components on the real index.html, built
// with operations that record their calls and wait for the test to settle them, so page
// tests drive each component without the main window controller.
import { applyPagePlatform, applyPageTheme, commandApi } from '../../shared';
import { showLineCount, showShortcutHint } from '../../main/footer';
import { listenForKeys, type KeyAction } from '../../main/keys';
import { Notice } from '../../main/notice';
import { SheetList } from '../../main/sheet-list';
import { TitleBar } from '../../main/title-bar';

export type Operation = 'title-rename' | 'rename' | 'remove' | 'install';

export interface MainHarness {
  titleBar: TitleBar;
  list: SheetList;
  notice: Notice;
  showLineCount: typeof showLineCount;
  showShortcutHint: typeof showShortcutHint;
  // Every operation a component called, with its arguments, in order.
  calls: Array<[string, ...unknown[]]>;
  // Settles the oldest waiting call of an operation, with a failure when one is given.
  settle(operation: Operation, failure?: string): boolean;
  // What the title bar's rename check answers.
  validateAnswer: string | null;
}

declare global {
  interface Window {
    mainHarness?: MainHarness;
  }
}

const waiting: Array<{ operation: Operation; resolve(): void; reject(failure: unknown): void }> = [];
const calls: MainHarness['calls'] = [];

function held(operation: Operation, ...args: unknown[]): Promise<void> {
  calls.push([operation, ...args]);
  return new Promise<void>((resolve, reject) => waiting.push({ operation, resolve, reject }));
}

function settle(operation: Operation, failure?: string): boolean {
  const at = waiting.findIndex((entry) => entry.operation === operation);
  if (at < 0) return false;
  const [entry] = waiting.splice(at, 1);
  if (failure === undefined) entry?.resolve();
  else entry?.reject(failure);
  return true;
}

async function start(): Promise<void> {
  // Drawn at once: there is no first sheet to wait for.
  document.getElementById('app')?.removeAttribute('data-starting');
  applyPagePlatform();
  applyPageTheme((await commandApi.getSettings()).theme);
  const harness: MainHarness = {
    titleBar: new TitleBar({
      validateName: (name) => {
        calls.push(['validateName', name]);
        return harness.validateAnswer;
      },
      rename: (name) => held('title-rename', name),
      togglePin: () => calls.push(['togglePin']),
      openSettings: () => calls.push(['openSettings']),
      openCheatsheet: () => calls.push(['openCheatsheet']),
      installUpdate: () => held('install'),
      focusEditor: () => calls.push(['focusEditor']),
    }),
    list: new SheetList({
      open: (id) => calls.push(['open', id]),
      create: () => calls.push(['create']),
      rename: (id, name) => held('rename', id, name),
      remove: (id) => held('remove', id),
    }),
    notice: new Notice(),
    showLineCount,
    showShortcutHint,
    calls,
    settle,
    validateAnswer: null,
  };
  const action = (name: KeyAction) => () => calls.push(['key', name]);
  listenForKeys({
    'new-sheet': action('new-sheet'),
    search: () => {
      action('search')();
      harness.list.focusSearch();
    },
    settings: action('settings'),
    cheatsheet: action('cheatsheet'),
  });
  window.mainHarness = harness;
}

start().catch((failure: unknown) => console.error('the main window harness failed to start', failure));
