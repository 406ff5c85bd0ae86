// The pages' built-in settings: what the quick panel works with until `get_settings`
// answers, and keeps when it fails. Every key but the sheets folder, which only the backend knows.
import { currentPlatform, type Platform } from './platform';
import type { Settings } from './types';

export type FallbackSettings = Omit<Settings, 'sheetsFolder'>;

const shortcuts: Record<Platform, Pick<Settings, 'shortcutShow' | 'shortcutQuick'>> = {
  windows: { shortcutShow: 'Control+Alt+Space', shortcutQuick: 'Control+Alt+Shift+Space' },
  linux: { shortcutShow: 'Control+Alt+Space', shortcutQuick: 'Control+Alt+Shift+Space' },
  mac: { shortcutShow: 'Alt+Space', shortcutQuick: 'Alt+Shift+Space' },
};

export const fallbackSettings: Readonly<FallbackSettings> = Object.freeze({
  openAtLogin: false,
  reopenLastSheet: true,
  showIn: 'both',
  ...shortcuts[currentPlatform],
  keepOnTop: false,
  hideOnBlur: false,
  checkUpdates: true,
  theme: 'system',
  font: 'jetbrains',
  fontSize: 14,
  lineSpacing: 'comfortable',
  syntaxHighlighting: true,
  lineNumbers: false,
  highlightCurrentLine: true,
  numberFormat: 'en',
  acceptBothSeparators: true,
  decimals: 6,
  kbBytes: 1000,
  dateFormat: 'long',
  copyAs: 'formatted',
  copyIncludesUnit: true,
  globals: '',
  newSheetDateHeader: false,
});
