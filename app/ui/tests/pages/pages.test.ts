// The built pages in a real browser, each served exactly as the shell serves it (the
// program's own lookup, content types and policy header, through pellan-asset-request).
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

const origin = 'http://pellan.localhost';

interface Served {
  status: number;
  contentType: string;
  csp: string | null;
  body: Buffer;
}

// One pellan-asset-request process answers every request of the run, one at a time.
class AssetServer {
  private readonly child: ChildProcessWithoutNullStreams;
  private buffered = Buffer.alloc(0);
  private waiting: Array<() => void> = [];
  private queue: Promise<unknown> = Promise.resolve();

  constructor(program: string) {
    this.child = spawn(program, [], { stdio: 'pipe' });
    this.child.stdout.on('data', (chunk: Buffer) => {
      this.buffered = Buffer.concat([this.buffered, chunk]);
      this.waiting.splice(0).forEach((wake) => wake());
    });
  }

  serve(path: string): Promise<Served> {
    const answer = this.queue.then(() => this.exchange(path));
    this.queue = answer.catch(() => undefined);
    return answer;
  }

  close(): void {
    this.child.stdin.end();
  }

  private async exchange(path: string): Promise<Served> {
    this.child.stdin.write(path + '\n');
    const newline = await this.until(() => this.buffered.indexOf(10));
    const head = JSON.parse(this.take(newline + 1).toString('utf8')) as {
      status: number;
      contentType?: string;
      csp?: string | null;
      length?: number;
    };
    if (head.status !== 200) return { status: head.status, contentType: 'text/plain', csp: null, body: Buffer.alloc(0) };
    const length = head.length ?? 0;
    await this.until(() => (this.buffered.length >= length ? length : -1));
    return { status: 200, contentType: head.contentType ?? '', csp: head.csp ?? null, body: this.take(length) };
  }

  private async until(found: () => number): Promise<number> {
    for (let at = found(); ; at = found()) {
      if (at >= 0) return at;
      if (this.child.exitCode !== null) throw new Error('pellan-asset-request ended');
      await new Promise<void>((wake) => this.waiting.push(wake));
    }
  }

  private take(count: number): Buffer {
    const taken = this.buffered.subarray(0, count);
    this.buffered = this.buffered.subarray(count);
    return taken;
  }
}

const program = process.env.PELLAN_ASSET_REQUEST;
if (!program) throw new Error('PELLAN_ASSET_REQUEST must name the pellan-asset-request program');
const assets = new AssetServer(program);

interface Observed {
  violations: string[];
  errors: string[];
  foreign: string[];
}

// Everything on our origin comes from the embedded pages; nothing else leaves the browser.
async function openPage(browser: Browser, path: string): Promise<{ page: Page; seen: Observed }> {
  const seen: Observed = { violations: [], errors: [], foreign: [] };
  const context = await browser.newContext();
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== origin) {
      seen.foreign.push(url.href);
      return route.abort();
    }
    const served = await assets.serve(url.pathname);
    const headers: Record<string, string> = { 'content-type': served.contentType };
    if (served.csp) headers['content-security-policy'] = served.csp;
    return route.fulfill({ status: served.status, headers, body: served.body });
  });
  await context.exposeBinding('reportViolation', (_source, text: string) => seen.violations.push(text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      (window as unknown as { reportViolation(text: string): void }).reportViolation(
        `${e.violatedDirective} ${e.blockedURI}`,
      );
    });
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => seen.errors.push(e.message));
  await page.goto(origin + path, { waitUntil: 'load' });
  return { page, seen };
}

let browser: Browser;

beforeAll(async () => {
  browser = await chromium.launch({
    executablePath: process.env.PELLAN_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

afterAll(async () => {
  await browser?.close();
  assets.close();
});

describe('each page loads under the production policy', () => {
  test.each([
    ['/', 'Pellan'],
    ['/index.html', 'Pellan'],
    ['/quick.html', 'Quick calc'],
    ['/settings', 'Settings'],
    ['/cheatsheet.html', 'Pellan Cheatsheet'],
  ])('%s', async (path, title) => {
    const { page, seen } = await openPage(browser, path);
    // The module script ran: it writes the build's platform onto the root element.
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.platform)).toBe('linux');
    expect(await page.title()).toBe(title);
    // A Greek face of JetBrains Mono comes from /assets/ as a font file.
    const faces = await page.evaluate(async () => (await document.fonts.load('16px "JetBrains Mono"', 'Ωλ')).length);
    expect(faces).toBeGreaterThan(0);
    expect(seen).toEqual({ violations: [], errors: [], foreign: [] });
    await page.context().close();
  });
});

test('the policy blocks foreign connections, scripts and objects but keeps inline styles', async () => {
  const { page, seen } = await openPage(browser, '/index.html');
  const outcome = await page.evaluate(async () => {
    const fetched = await fetch('/index.html').then(() => 'fetched', () => 'blocked');
    const inline = document.createElement('script');
    inline.textContent = 'document.body.dataset.inline = "ran"';
    document.head.append(inline);
    const object = document.createElement('object');
    object.data = 'https://example.invalid/plugin.swf';
    document.body.append(object);
    const styled = document.createElement('div');
    styled.setAttribute('style', 'color: rgb(1, 2, 3)');
    document.body.append(styled);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { fetched, inline: document.body.dataset.inline ?? 'blocked', color: getComputedStyle(styled).color };
  });
  expect(outcome).toEqual({ fetched: 'blocked', inline: 'blocked', color: 'rgb(1, 2, 3)' });
  expect(seen.violations).toEqual(
    expect.arrayContaining([expect.stringMatching(/^connect-src/), expect.stringMatching(/^script-src/), expect.stringMatching(/^object-src/)]),
  );
  expect(seen.foreign).toEqual([]);
  await page.context().close();
});
