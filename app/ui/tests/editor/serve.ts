// The editor harness page for page tests and the benchmark, served under the policy the
// shell gives the cheatsheet, which drives the sheet editor the same way.
import type { Page } from 'playwright-core';
import {
  buildHarnessPage,
  startHarnessPageServer,
  useHarnessPage,
  type HarnessPage,
  type HarnessServer,
} from '../harness/built-page';
import type { FakeShell, Script } from '../harness/fake-shell';

export type { HarnessServer } from '../harness/built-page';

export const harnessPath = '/tests/editor/harness.html';

const editorHarness: HarnessPage = {
  name: 'editor',
  path: harnessPath,
  policyOf: '/cheatsheet.html',
  ready: () => window.editorHarness !== undefined,
};

export function buildHarness(outDir: string): Promise<void> {
  return buildHarnessPage(editorHarness, outDir);
}

export function startHarnessServer(program = process.env.PELLAN_ASSET_REQUEST): Promise<HarnessServer> {
  return startHarnessPageServer(editorHarness, program);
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
  const harness = useHarnessPage(editorHarness);
  return {
    get policy(): string | null {
      return harness.policy;
    },

    async open(options: OpenOptions = {}): Promise<OpenedHarness> {
      const { page, shell, logged } = await harness.open({
        script: options.script,
        viewport: options.viewport ?? { width: 900, height: 600 },
        // The document comes in before the page's script, which starts with it.
        prepare: (context) =>
          context.addInitScript((doc) => Object.defineProperty(window, 'editorHarnessDoc', { value: doc }), options.doc ?? ''),
      });
      return { page, shell, console: logged };
    },
  };
}
