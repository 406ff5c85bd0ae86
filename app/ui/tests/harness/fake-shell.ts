// A fake of the window shell's native side for page tests. The shell's real page-side
// bridge (app/shell/page_bridge.js) runs on top of it, so pages meet the API they meet in
// the program; only the message channel below it is faked. It records every call, answers
// as the test's script says, and delivers events.
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';

// Anything JSON.stringify keeps: the backend's records go through as they are.
export type Json = unknown;

// How the fake answers one call: with a value or a failure (the backend's error text),
// at once or after a delay, or not until the test releases it.
export type Answer =
  | { value: Json; afterMs?: number }
  | { error: Json; afterMs?: number }
  | { hold: true };

// Per command: one answer for every call, or a list used one per call whose last repeats.
export type Script = Record<string, Answer | Answer[]>;

export interface Call {
  command: string;
  args: Json;
}

// The shell's own calls succeed unless a script says otherwise; a program command nobody
// scripted is refused as the shell refuses an unknown command.
export const shellDefaults: Script = {
  'plugin:event|listen': { value: null },
  'plugin:clipboard|write_text': { value: null },
  'plugin:window|close': { value: null },
  'plugin:window|start_dragging': { value: null },
  'plugin:window|toggle_maximize': { value: null },
  'plugin:app|version': { value: '0.2.0' },
  'plugin:path|resolve_directory': { value: '/home/pellan' },
};

interface InPageState {
  calls: Call[];
  script: Script;
  held: Array<{ command: string; settle(answer: Answer): void }>;
  listening: string[];
}

declare global {
  interface Window {
    __PELLAN_FAKE_SHELL__: InPageState;
    __PELLAN_DELIVER__?: (event: string, payloadText: string) => void;
  }
}

// Runs in the page before anything else; it must stand on its own (it is sent as source).
function installFakeChannel(scriptText: string): void {
  const state: InPageState = { calls: [], script: JSON.parse(scriptText) as Script, held: [], listening: [] };
  const next = (command: string): Answer => {
    const entry = state.script[command];
    if (Array.isArray(entry)) return (entry.length > 1 ? entry.shift() : entry[0]) as Answer;
    return entry ?? { error: `Command ${command} not found` };
  };
  const postMessage = (message: string): Promise<string> => {
    const { command, args } = JSON.parse(message) as Call;
    state.calls.push({ command, args });
    const answer = next(command);
    return new Promise<string>((resolve) => {
      const settle = (given: Answer) => {
        // As the shell answers: a value as its JSON text, a refusal as its text after a NUL.
        if ('error' in given) {
          resolve('\u0000' + (typeof given.error === 'string' ? given.error : JSON.stringify(given.error)));
          return;
        }
        const value = 'value' in given ? given.value : null;
        if (command === 'plugin:event|listen') state.listening.push((args as { event: string }).event);
        resolve(JSON.stringify(value));
      };
      // Replies reach a page as later turns, never within the call.
      if ('hold' in answer) state.held.push({ command, settle });
      else setTimeout(() => settle(answer), answer.afterMs ?? 0);
    });
  };
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { pellan: { postMessage } } } });
  Object.defineProperty(window, '__PELLAN_FAKE_SHELL__', { value: state });
}

const bridgeScript = fileURLToPath(new URL('../../../shell/page_bridge.js', import.meta.url));

export async function installFakeShell(context: BrowserContext, script: Script = {}): Promise<void> {
  // Scripts and answers cross into the page as JSON text.
  await context.addInitScript(installFakeChannel, JSON.stringify({ ...shellDefaults, ...script }));
  await context.addInitScript({ path: bridgeScript });
}

// How long the handle waits for the page to do what a test expects of it.
const waitMs = 5000;

async function expecting<T>(what: string, waiting: Promise<T>): Promise<T> {
  try {
    return await waiting;
  } catch (failure) {
    throw new Error(`${what} (${failure instanceof Error ? failure.message.split('\n')[0] : String(failure)})`);
  }
}

// The test's handle on the fake in one page.
export class FakeShell {
  constructor(private readonly page: Page) {}

  async calls(command?: string): Promise<Call[]> {
    const calls = await this.page.evaluate(() => window.__PELLAN_FAKE_SHELL__.calls);
    return command === undefined ? calls : calls.filter((call) => call.command === command);
  }

  // The nth call of a command (the first by default), once the page has made it.
  async waitForCall(command: string, nth = 1): Promise<Call> {
    await expecting(
      `the page never made call ${nth} of ${command}`,
      this.page.waitForFunction(
        ([name, count]) => window.__PELLAN_FAKE_SHELL__.calls.filter((call) => call.command === name).length >= count,
        [command, nth] as const,
        { timeout: waitMs },
      ),
    );
    return (await this.calls(command))[nth - 1] as Call;
  }

  // Changes the answers of the calls still to come.
  async answer(command: string, answer: Answer | Answer[]): Promise<void> {
    await this.page.evaluate(([name, given]) => {
      window.__PELLAN_FAKE_SHELL__.script[name] = JSON.parse(given) as Answer | Answer[];
    }, [command, JSON.stringify(answer)] as const);
  }

  // Answers the oldest held call of a command, waiting for the page to make it.
  async release(command: string, answer: { value: Json } | { error: Json }): Promise<void> {
    await expecting(
      `no call of ${command} is held`,
      this.page.waitForFunction(
        (name) => window.__PELLAN_FAKE_SHELL__.held.some((held) => held.command === name),
        command,
        { timeout: waitMs },
      ),
    );
    await this.page.evaluate(([name, given]) => {
      const state = window.__PELLAN_FAKE_SHELL__;
      const index = state.held.findIndex((held) => held.command === name);
      const [held] = state.held.splice(index, 1);
      held?.settle(JSON.parse(given) as Answer);
    }, [command, JSON.stringify(answer)] as const);
  }

  // Sends a backend event to the page, as soon as the page listens for it.
  async emit(event: string, payload?: Json): Promise<void> {
    await expecting(
      `the page never listened for ${event}`,
      this.page.waitForFunction((name) => window.__PELLAN_FAKE_SHELL__.listening.includes(name), event, {
        timeout: waitMs,
      }),
    );
    await this.page.evaluate(
      ([name, text]) => window.__PELLAN_DELIVER__?.(name, text),
      [event, payload === undefined ? '' : JSON.stringify(payload)] as const,
    );
  }
}
