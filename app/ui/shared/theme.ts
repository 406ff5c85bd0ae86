// The page theme on the root element, following the system's colour scheme under "system",
// and the font list of each editor font.
import { currentPlatform, type Platform } from './platform';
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

// No Linux system has Apple's two fonts. There `sfmono`, the system's own monospace font,
// takes the monospace families of the Linux desktops (GNOME's, KDE's, Ubuntu's, Fedora's…)
// and `menlo` the DejaVu family Menlo was drawn from; the first one installed wins.
export const linuxFontFamilies: Readonly<Partial<Record<EditorFont, readonly string[]>>> = {
  sfmono: ['Adwaita Mono', 'Source Code Pro', 'Noto Sans Mono', 'Ubuntu Mono', 'Hack', 'Liberation Mono', 'Cascadia Mono'],
  menlo: ['DejaVu Sans Mono', 'Bitstream Vera Sans Mono'],
};

// The page's own interface font there (shared.css): no Linux system has the others.
const linuxSystemStack = 'system-ui, sans-serif';

// A value that is no editor font (a settings file edited by hand) gives no font list.
export function fontStack(font: EditorFont | string, platform: Platform = currentPlatform): string | undefined {
  if (!Object.hasOwn(fontStacks, font)) return undefined;
  if (font === 'system' && platform === 'linux') return linuxSystemStack;
  const families = platform === 'linux' ? linuxFontFamilies[font as EditorFont] : undefined;
  if (families === undefined) return fontStacks[font as EditorFont];
  return [...families.map((family) => `'${family}'`), 'monospace'].join(', ');
}
