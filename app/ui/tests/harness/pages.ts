// What every page test starts from: Debian's Chromium, the built pages from a loopback
// server under the production policy, and the fake shell installed before the page's own
// script. A test fails when any page it opened broke the policy, threw, or reached out.
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { startPageServer, type PageServer } from './assets';
import { FakeShell, installFakeShell, type Script } from './fake-shell';

export interface Problems {
  violations: string[]; // "directive blocked-uri" of each policy violation
  errors: string[]; // uncaught errors and unhandled rejections of the page
  foreign: string[]; // requests to anywhere but the page server
}

export interface OpenedPage {
  page: Page;
  shell: FakeShell;
  logged: string[]; // "type: text" of what the page logged as errors and warnings
  problems: Problems;
  // Takes the problems seen so far, for a test that provokes them on purpose.
  claimProblems(): Problems;
}

export interface OpenOptions {
  script?: Script;
  colorScheme?: 'light' | 'dark';
  // The window's inner size, for a page whose layout must fit the window it is shown in.
  viewport?: { width: number; height: number };
  // Runs in the page before the shell's bridge and the page's script; it is sent as
  // source, so it must stand on its own.
  init?: () => void;
  // Off: the page as its markup and styles alone give it, before any script of its own.
  javaScript?: boolean;
}

// What pages are served from: a loopback server for one test file.
export interface TestServer {
  origin: string;
  close(): Promise<void>;
}

export interface PageOpening {
  context: BrowserContextOptions;
  script?: Script | undefined;
  // Before the fake shell and the page's script, e.g. for init scripts of the context.
  prepare?: ((context: BrowserContext) => Promise<unknown>) | undefined;
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.PELLAN_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Playwright already turns the sandbox off, which running as root needs.
    args: [
      '--disable-gpu',
      '--disable-dev-shm-usage',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

export function watchContext(context: BrowserContext, origin: string): Promise<Problems> {
  const problems: Problems = { violations: [], errors: [], foreign: [] };
  return (async () => {
    await context.route(
      (url) => url.origin !== origin,
      (route) => {
        problems.foreign.push(route.request().url());
        return route.abort();
      },
    );
    await context.exposeBinding('__pellanReportViolation', (_source, text: string) => problems.violations.push(text));
    await context.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (e) => {
        const report = (window as unknown as { __pellanReportViolation(text: string): void }).__pellanReportViolation;
        void report(`${e.violatedDirective} ${e.blockedURI}`);
      });
    });
    return problems;
  })();
}

// Call once at the top of a test file, with the server its pages come from: Chromium and
// that server for the file, and after each test the check that every page it opened kept
// its policy, threw nothing and reached nowhere but the server.
export function usePageBrowser<S extends TestServer>(startServer: () => Promise<S>) {
  let browser: Browser | undefined;
  let server: S | undefined;
  const opened: Array<{ context: BrowserContext; problems: Problems }> = [];

  beforeAll(async () => {
    [browser, server] = await Promise.all([launchBrowser(), startServer()]);
  });

  afterEach(async () => {
    const closing = opened.splice(0);
    await Promise.all(closing.map(({ context }) => context.close()));
    for (const { problems } of closing) {
      expect(problems, 'the page broke its policy, threw or reached out').toEqual({ violations: [], errors: [], foreign: [] });
    }
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  return {
    get server(): S | undefined {
      return server;
    },

    async open(path: string, opening: PageOpening): Promise<OpenedPage> {
      if (!browser || !server) throw new Error('open pages inside a test');
      const context = await browser.newContext(opening.context);
      const problems = await watchContext(context, server.origin);
      opened.push({ context, problems });
      await opening.prepare?.(context);
      await installFakeShell(context, opening.script);
      const page = await context.newPage();
      const logged: string[] = [];
      page.on('pageerror', (e) => problems.errors.push(e.message));
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') logged.push(`${message.type()}: ${message.text()}`);
      });
      await page.goto(server.origin + path, { waitUntil: 'load' });
      return {
        page,
        shell: new FakeShell(page),
        logged,
        problems,
        claimProblems: () => ({
          violations: problems.violations.splice(0),
          errors: problems.errors.splice(0),
          foreign: problems.foreign.splice(0),
        }),
      };
    },
  };
}

// Call once at the top of a test file; `open` then opens a built page by its path.
export function usePages() {
  const pages = usePageBrowser(() => startPageServer());
  return {
    get origin(): string {
      if (!pages.server) throw new Error('the page server is not running yet');
      return pages.server.origin;
    },

    open(path: string, options: OpenOptions = {}): Promise<OpenedPage> {
      const { init } = options;
      return pages.open(path, {
        context: {
          colorScheme: options.colorScheme ?? 'light',
          javaScriptEnabled: options.javaScript ?? true,
          ...(options.viewport ? { viewport: options.viewport } : {}),
        },
        script: options.script,
        prepare: init ? (context) => context.addInitScript(init) : undefined,
      });
    },
  };
}
