// The page theme on the root element, following the system's colour scheme under "system",
// and the font list of each editor font.
import type { EditorFont, Theme } from './types';

const darkScheme = '(prefers-color-scheme: dark)';

// The page's only state: the theme last applied, and whether the system is already watched.
let lastTheme: Theme = 'system';
let watching = false;

function setThemeAttribute(theme: Theme, systemIsDark: boolean): void {
  const shown = theme === 'system' ? (systemIsDark ? 'dark' : 'light') : theme;
  document.documentElement.setAttribute('data-theme', shown);
}

export function applyPageTheme(theme: Theme): void {
  lastTheme = theme;
  const query = window.matchMedia(darkScheme);
  setThemeAttribute(theme, query.matches);
  if (watching) return;
  watching = true;
  // The listener stays for the page's life and reads the theme applied last, not this one.
  query.addEventListener('change', (change) => setThemeAttribute(lastTheme, change.matches));
}

const fontStacks: Record<EditorFont, string> = {
  jetbrains: "'JetBrains Mono', ui-monospace, Menlo, monospace",
  sfmono: "ui-monospace, 'SF Mono', Menlo, monospace",
  menlo: 'Menlo, Monaco, monospace',
  system: "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', system-ui, sans-serif",
};

// A value that is no editor font (a settings file edited by hand) gives no font list.
export function fontStack(font: EditorFont | string): string | undefined {
  return Object.hasOwn(fontStacks, font) ? fontStacks[font as EditorFont] : undefined;
}
