// The built pages served from a loopback HTTP server exactly as the window shell serves
// them: the program's own lookup, content types and policy header, via pellan-asset-request.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { TestServer } from './pages';

export interface Served {
  status: number;
  contentType: string;
  csp: string | null;
  body: Buffer;
}

// One pellan-asset-request process answers every request of the run, one at a time.
export class AssetRequest {
  private readonly child: ChildProcessWithoutNullStreams;
  private buffered = Buffer.alloc(0);
  private waiting: Array<() => void> = [];
  private queue: Promise<unknown> = Promise.resolve();

  constructor(program: string) {
    this.child = spawn(program, [], { stdio: 'pipe' });
    const wake = () => this.waiting.splice(0).forEach((resume) => resume());
    this.child.stdout.on('data', (chunk: Buffer) => {
      this.buffered = Buffer.concat([this.buffered, chunk]);
      wake();
    });
    this.child.on('exit', wake);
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
      if (this.child.exitCode !== null || this.child.signalCode !== null) throw new Error('pellan-asset-request ended');
      await new Promise<void>((resume) => this.waiting.push(resume));
    }
  }

  private take(count: number): Buffer {
    const taken = this.buffered.subarray(0, count);
    this.buffered = this.buffered.subarray(count);
    return taken;
  }
}

export interface PageServer {
  origin: string;
  assets: AssetRequest;
  close(): Promise<void>;
}

export async function startPageServer(program = process.env.PELLAN_ASSET_REQUEST): Promise<PageServer> {
  if (!program) throw new Error('PELLAN_ASSET_REQUEST must name the pellan-asset-request program');
  const assets = new AssetRequest(program);
  const server: Server = createServer((request, response) => {
    if (request.method !== 'GET') {
      response.writeHead(405).end();
      return;
    }
    const path = new URL(request.url ?? '/', 'http://loopback').pathname;
    assets.serve(path).then(
      (served) => {
        const headers: Record<string, string> = { 'content-type': served.contentType, 'cache-control': 'no-store' };
        if (served.csp) headers['content-security-policy'] = served.csp;
        response.writeHead(served.status, headers).end(served.body);
      },
      (error: unknown) => response.writeHead(500).end(String(error)),
    );
  });
  return { ...(await listenOnLoopback(server, () => assets.close())), assets };
}

// Starts `server` on a free loopback port; `close` ends its connections, stops it, and
// then cleans up what it served from.
export async function listenOnLoopback(server: Server, cleanUp: () => unknown): Promise<TestServer> {
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: async () => {
      server.closeAllConnections();
      await new Promise<void>((closed) => server.close(() => closed()));
      await cleanUp();
    },
  };
}
