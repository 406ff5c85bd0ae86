// Builds the four pages as one multi-page Vite build, and runs their tests.
// The CMake build sets PELLAN_UI_OUT_DIR (into the build tree) and PELLAN_TARGET_OS.
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

type Platform = 'windows' | 'linux' | 'mac';

// The pages' platform is that of the program they are built into, not of the build machine.
function targetPlatform(): Platform {
  const os = process.env.PELLAN_TARGET_OS ?? { win32: 'Windows', linux: 'Linux' }[process.platform as string] ?? '';
  if (os === 'Windows') return 'windows';
  if (os === 'Linux') return 'linux';
  return 'mac';
}

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// The head every page shares, put first into each page's own head, which adds its title,
// its styles and its script. The root element names the platform from the start, so that
// the first paint already has the platform's styles and fonts.
export function sharedHead(): Plugin {
  return {
    name: 'pellan-shared-head',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => ({
        html: html.replace(/<html\b/, `<html data-platform="${targetPlatform()}"`),
        tags: [
          { tag: 'meta', attrs: { charset: 'UTF-8' }, injectTo: 'head-prepend' },
          { tag: 'meta', attrs: { name: 'viewport', content: 'width=device-width, initial-scale=1.0' }, injectTo: 'head-prepend' },
          { tag: 'meta', attrs: { name: 'color-scheme', content: 'light dark' }, injectTo: 'head-prepend' },
          { tag: 'link', attrs: { rel: 'stylesheet', href: '/shared/shared.css' }, injectTo: 'head-prepend' },
        ],
      }),
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [sharedHead()],
  define: {
    __PELLAN_PLATFORM__: JSON.stringify(targetPlatform()),
  },
  cacheDir: process.env.PELLAN_UI_CACHE_DIR ?? 'node_modules/.vite',
  build: {
    outDir: process.env.PELLAN_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // The web view supports module preloading; the polyfill would only add script.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      // A script with one character past Latin-1 is held by the web view as UTF-16, twice
      // its size, source and all; escaped, the pages' scripts are plain ASCII.
      output: { charset: 'ascii' },
      input: {
        main: page('index.html'),
        quick: page('quick.html'),
        settings: page('settings.html'),
        cheatsheet: page('cheatsheet.html'),
      },
    },
  },
  // Only the development build option loads pages from here; a release build embeds them.
  server: {
    host: 'localhost',
    port: 1420,
    strictPort: true,
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'node',
          include: ['{shared,editor,main,quick,settings,cheatsheet}/**/*.test.ts'],
          // A guard against a hang, not a speed check: a busy machine runs the long tables slowly.
          testTimeout: 30_000,
        },
      },
      {
        extends: true,
        test: {
          name: 'pages',
          environment: 'node',
          include: ['tests/pages/**/*.test.ts'],
          testTimeout: 30_000,
          hookTimeout: 60_000,
        },
      },
    ],
  },
});
