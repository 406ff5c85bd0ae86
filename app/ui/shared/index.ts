// The shared page module that every page loads before its own code.
export * from './types';
export {
  currentPlatform,
  applyPagePlatform,
  isPrimaryModifier,
  primaryModifierLabel,
  recycleBinName,
  fileManagerName,
  type Platform,
} from './platform';
export { formatAccelerator, acceleratorSeparator } from './accelerator';
export { isPlainEscape, type EscapeEvent } from './keys';
export { applyPageTheme, fontStack, linuxFontFamilies } from './theme';
export { fallbackSettings, type FallbackSettings } from './settings';
export {
  commandApi,
  onEvent,
  shellApi,
  dragRegionAttribute,
  unpackResults,
  type OpenedSheet,
  type ShellBridge,
} from './backend';
export { copyText } from './copy';
export { debounce, latestOnly, type Debounced, type LatestOnly } from './timing';
export { updateStatusText, relativeTime, restartQuestion, canCheckNow, type StatusText } from './update-status';
