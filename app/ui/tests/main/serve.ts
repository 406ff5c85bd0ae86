// The main window harness for page tests: index.html with the harness script in place of
// the page's own, served under the policy the shell gives index.html.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Plugin } from 'vite';
import { pagesRoot, useHarnessPage, type HarnessPage } from '../harness/built-page';
import type { FakeShell, Script } from '../harness/fake-shell';

export const harnessPath = '/tests/main/harness.html';

// The harness is the shipped document itself, so the tests see every id, class and style.
function fromIndexHtml(): Plugin {
  return {
    name: 'pellan-main-harness',
    transformIndexHtml: {
      order: 'pre',
      handler: async () => {
        const index = await readFile(join(pagesRoot, 'index.html'), 'utf8');
        const swapped = index.replace('src="/main/main.ts"', 'src="/tests/main/harness.ts"');
        if (swapped === index) throw new Error('index.html no longer loads /main/main.ts');
        return swapped;
      },
    },
  };
}

const mainHarness: HarnessPage = {
  name: 'main',
  path: harnessPath,
  policyOf: '/index.html',
  plugins: [fromIndexHtml()],
  ready: () => window.mainHarness !== undefined,
};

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
  const harness = useHarnessPage(mainHarness);
  return {
    open(options: OpenOptions = {}): Promise<OpenedHarness> {
      const { init } = options;
      return harness.open({
        script: options.script ?? { get_settings: { value: { theme: 'light' } } },
        viewport: options.viewport ?? { width: 1000, height: 640 },
        prepare: init ? (context) => context.addInitScript(init) : undefined,
      });
    },
  };
}
