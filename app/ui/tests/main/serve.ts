// The main window harness for page tests: index.html built with the harness script in place
// of the page's own, into a temporary folder, served from loopback under the policy the
// shell gives index.html, and opened in Chromium with the fake shell. A test fails when the
// page broke the policy, threw or reached out.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build, type Plugin } from 'vite';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import pages from '../../vite.config';
import { AssetRequest } from '../harness/assets';
import { FakeShell, installFakeShell, type Script } from '../harness/fake-shell';
import { launchBrowser, watchContext, type Problems } from '../harness/pages';

export const harnessPath = '/tests/main/harness.html';

const root = fileURLToPath(new URL('../..', import.meta.url));

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

// The harness is the shipped document itself, so the tests see every id, class and style.
function fromIndexHtml(): Plugin {
  return {
    name: 'pellan-main-harness',
    transformIndexHtml: {
      order: 'pre',
      handler: async () => {
        const index = await readFile(join(root, 'index.html'), 'utf8');
        const swapped = index.replace('src="/main/main.ts"', 'src="/tests/main/harness.ts"');
        if (swapped === index) throw new Error('index.html no longer loads /main/main.ts');
        return swapped;
      },
    },
  };
}

async function buildHarness(outDir: string): Promise<void> {
  await build({
    configFile: false,
    root,
    base: '/',
    define: pages.define ?? {},
    logLevel: 'warn',
    plugins: [fromIndexHtml()],
    build: {
      outDir,
      emptyOutDir: true,
      modulePreload: { polyfill: false },
      rolldownOptions: { input: { harness: fileURLToPath(new URL('harness.html', import.meta.url)) } },
    },
  });
}

async function mainPolicy(program: string | undefined): Promise<string | null> {
  if (!program) return null;
  const assets = new AssetRequest(program);
  try {
    return (await assets.serve('/index.html')).csp;
  } finally {
    assets.close();
  }
}

interface HarnessServer {
  origin: string;
  close(): Promise<void>;
}

async function startHarnessServer(program = process.env.PELLAN_ASSET_REQUEST): Promise<HarnessServer> {
  const outDir = await mkdtemp(join(tmpdir(), 'pellan-main-harness-'));
  const [policy] = await Promise.all([mainPolicy(program), buildHarness(outDir)]);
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
  logged: string[];
}

export interface OpenOptions {
  script?: Script;
  viewport?: { width: number; height: number };
  // Runs in the page before its scripts; sent as source, so it must stand on its own.
  init?: () => void;
}

// Call once at the top of a test file; `open` then opens the harness.
export function useMainHarness() {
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
    async open(options: OpenOptions = {}): Promise<OpenedHarness> {
      if (!browser || !server) throw new Error('open the harness inside a test');
      const context = await browser.newContext({ colorScheme: 'light', viewport: options.viewport ?? { width: 1000, height: 640 } });
      const problems = await watchContext(context, server.origin);
      opened.push({ context, problems });
      if (options.init) await context.addInitScript(options.init);
      await installFakeShell(context, options.script ?? { get_settings: { value: { theme: 'light' } } });
      const page = await context.newPage();
      const logged: string[] = [];
      page.on('pageerror', (e) => problems.errors.push(e.message));
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') logged.push(`${message.type()}: ${message.text()}`);
      });
      await page.goto(server.origin + harnessPath, { waitUntil: 'load' });
      await page.waitForFunction(() => window.mainHarness !== undefined);
      return { page, shell: new FakeShell(page), logged };
    },
  };
}
