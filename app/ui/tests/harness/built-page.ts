// A harness page for page tests: built with the pages' own settings into a temporary folder,
// served from loopback under the policy the shell gives a shipped page, and opened in
// Chromium with the fake shell. A test fails when the page broke the policy, threw or reached out.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
import { build, type Plugin } from 'vite';
import pages, { sharedHead } from '../../vite.config';
import { AssetRequest, listenOnLoopback } from './assets';
import type { FakeShell, Script } from './fake-shell';
import { usePageBrowser } from './pages';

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
  return { ...(await listenOnLoopback(server, () => rm(outDir, { recursive: true, force: true }))), policy };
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
  const served = usePageBrowser(() => startHarnessPageServer(harness));
  return {
    get policy(): string | null {
      return served.server?.policy ?? null;
    },

    async open(options: HarnessPageOptions): Promise<OpenedHarnessPage> {
      const { page, shell, logged } = await served.open(harness.path, {
        context: { colorScheme: 'light', viewport: options.viewport },
        script: options.script,
        prepare: options.prepare,
      });
      await page.waitForFunction(harness.ready);
      return { page, shell, logged };
    },
  };
}
