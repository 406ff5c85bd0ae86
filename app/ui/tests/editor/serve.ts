// The editor harness page for page tests and the benchmark: built into a temporary folder,
// served from loopback under the policy the shell gives the cheatsheet, and opened in
// Chromium with the fake shell. A test fails when the page broke the policy, threw or reached out.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build } from 'vite';
import pages from '../../vite.config';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { AssetRequest } from '../harness/assets';
import { FakeShell, installFakeShell, type Script } from '../harness/fake-shell';
import { launchBrowser, watchContext, type Problems } from '../harness/pages';

export const harnessPath = '/tests/editor/harness.html';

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
export async function buildHarness(outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: fileURLToPath(new URL('../..', import.meta.url)),
    base: '/',
    define: pages.define ?? {},
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      modulePreload: { polyfill: false },
      rolldownOptions: { input: { harness: fileURLToPath(new URL('harness.html', import.meta.url)) } },
    },
  });
}

// The policy the shell serves the cheatsheet with, when pellan-asset-request is at hand.
async function cheatsheetPolicy(program: string | undefined): Promise<string | null> {
  if (!program) return null;
  const assets = new AssetRequest(program);
  try {
    return (await assets.serve('/cheatsheet.html')).csp;
  } finally {
    assets.close();
  }
}

export interface HarnessServer {
  origin: string;
  policy: string | null;
  close(): Promise<void>;
}

export async function startHarnessServer(program = process.env.PELLAN_ASSET_REQUEST): Promise<HarnessServer> {
  const outDir = await mkdtemp(join(tmpdir(), 'pellan-editor-harness-'));
  const [policy] = await Promise.all([cheatsheetPolicy(program), buildHarness(outDir)]);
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

export interface OpenedHarness {
  page: Page;
  shell: FakeShell;
  console: string[]; // "type: text" of the errors and warnings the page logged
}

export interface OpenOptions {
  script?: Script;
  doc?: string;
  viewport?: { width: number; height: number };
}

// Call once at the top of a test file; `open` then opens the harness with a document.
export function useEditorHarness() {
  let browser: Browser | undefined;
  let server: HarnessServer | undefined;
  const opened: Array<{ context: BrowserContext; problems: Problems }> = [];

  beforeAll(async () => {
    [browser, server] = await Promise.all([launchBrowser(), startHarnessServer()]);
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

    async open(options: OpenOptions = {}): Promise<OpenedHarness> {
      if (!browser || !server) throw new Error('open the harness inside a test');
      const context = await browser.newContext({
        colorScheme: 'light',
        viewport: options.viewport ?? { width: 900, height: 600 },
      });
      const problems = await watchContext(context, server.origin);
      opened.push({ context, problems });
      // The document comes in before the page's script, which starts with it.
      await context.addInitScript((doc) => Object.defineProperty(window, 'editorHarnessDoc', { value: doc }), options.doc ?? '');
      await installFakeShell(context, options.script);
      const page = await context.newPage();
      const logged: string[] = [];
      page.on('pageerror', (e) => problems.errors.push(e.message));
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') logged.push(`${message.type()}: ${message.text()}`);
      });
      await page.goto(server.origin + harnessPath, { waitUntil: 'load' });
      await page.waitForFunction(() => window.editorHarness !== undefined);
      return { page, shell: new FakeShell(page), console: logged };
    },
  };
}
