// A harness page for page tests: built with the pages' own settings into a temporary folder,
// served from loopback under the policy the shell gives a shipped page, and opened in
// Chromium with the fake shell. A test fails when the page broke the policy, threw or reached out.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build, type Plugin } from 'vite';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import pages, { sharedHead } from '../../vite.config';
import { AssetRequest } from './assets';
import { FakeShell, installFakeShell, type Script } from './fake-shell';
import { launchBrowser, watchContext, type Problems } from './pages';

export const pagesRoot = fileURLToPath(new URL('../..', import.meta.url));

export interface HarnessPage {
  name: string; // names the temporary folder
  path: string; // the harness document, from the pages' root
  policyOf: string; // the shipped page whose policy the shell serves it under
  plugins?: Plugin[];
  // Runs in the page, so it must stand on its own: true once the harness script started.
  ready: () => boolean;
}

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
};

// The pages' own build settings, but a page of its own and an output outside the pages'
// build, so that the harness is never embedded.
export async function buildHarnessPage(harness: HarnessPage, outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: pagesRoot,
    base: '/',
    define: pages.define ?? {},
    logLevel: 'warn',
    // The harness's own plugins first: one of them may take a page's file whole.
    plugins: [...(harness.plugins ?? []), sharedHead()],
    build: {
      outDir,
      emptyOutDir: true,
      modulePreload: { polyfill: false },
      rolldownOptions: { input: { harness: join(pagesRoot, harness.path) } },
    },
  });
}

// The policy the shell serves the page with, when pellan-asset-request is at hand.
async function shellPolicy(program: string | undefined, path: string): Promise<string | null> {
  if (!program) return null;
  const assets = new AssetRequest(program);
  try {
    return (await assets.serve(path)).csp;
  } finally {
    assets.close();
  }
}

export interface HarnessServer {
  origin: string;
  policy: string | null;
  close(): Promise<void>;
}

export async function startHarnessPageServer(
  harness: HarnessPage,
  program = process.env.PELLAN_ASSET_REQUEST,
): Promise<HarnessServer> {
  const outDir = await mkdtemp(join(tmpdir(), `pellan-${harness.name}-harness-`));
  const [policy] = await Promise.all([shellPolicy(program, harness.policyOf), buildHarnessPage(harness, outDir)]);
  const server: Server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://loopback').pathname));
    if (request.method !== 'GET' || path.includes('..')) {
      response.writeHead(405).end();
      return;
    }
    readFile(join(outDir, path)).then(
      (body) => {
        const headers: Record<string, string> = {
          'content-type': contentTypes[extname(path)] ?? 'application/octet-stream',
          'cache-control': 'no-store',
        };
        if (policy) headers['content-security-policy'] = policy;
        response.writeHead(200, headers).end(body);
      },
      () => response.writeHead(404).end(),
    );
  });
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    policy,
    close: async () => {
      server.closeAllConnections();
      await new Promise<void>((closed) => server.close(() => closed()));
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

export interface OpenedHarnessPage {
  page: Page;
  shell: FakeShell;
  logged: string[]; // "type: text" of the errors and warnings the page logged
}

export interface HarnessPageOptions {
  script?: Script | undefined;
  viewport: { width: number; height: number };
  // Before the fake shell and the page's script, e.g. for init scripts of the context.
  prepare?: ((context: BrowserContext) => Promise<unknown>) | undefined;
}

// Call once at the top of a test file; `open` then opens the harness page.
export function useHarnessPage(harness: HarnessPage) {
  let browser: Browser | undefined;
  let server: HarnessServer | undefined;
  const opened: Array<{ context: BrowserContext; problems: Problems }> = [];

  beforeAll(async () => {
    [browser, server] = await Promise.all([launchBrowser(), startHarnessPageServer(harness)]);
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
    get policy(): string | null {
      return server?.policy ?? null;
    },

    async open(options: HarnessPageOptions): Promise<OpenedHarnessPage> {
      if (!browser || !server) throw new Error('open the harness inside a test');
      const context = await browser.newContext({ colorScheme: 'light', viewport: options.viewport });
      const problems = await watchContext(context, server.origin);
      opened.push({ context, problems });
      await options.prepare?.(context);
      await installFakeShell(context, options.script);
      const page = await context.newPage();
      const logged: string[] = [];
      page.on('pageerror', (e) => problems.errors.push(e.message));
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') logged.push(`${message.type()}: ${message.text()}`);
      });
      await page.goto(server.origin + harness.path, { waitUntil: 'load' });
      await page.waitForFunction(harness.ready);
      return { page, shell: new FakeShell(page), logged };
    },
  };
}
