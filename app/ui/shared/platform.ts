// The operating system the pages were built for, fixed per build and never detected at
// run time, and the words and key tests that depend on it.
export type Platform = 'windows' | 'linux' | 'mac';

export const currentPlatform: Platform = __PELLAN_PLATFORM__;

export function applyPagePlatform(): void {
  document.documentElement.setAttribute('data-platform', currentPlatform);
}

// Only Ctrl and Meta count; Alt and Shift are the caller's business.
export function isPrimaryModifier(
  event: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey'>,
  platform: Platform = currentPlatform,
): boolean {
  return platform === 'mac' ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

export function primaryModifierLabel(platform: Platform = currentPlatform): string {
  return platform === 'mac' ? '⌘' : 'Ctrl';
}

export function recycleBinName(platform: Platform = currentPlatform): string {
  return platform === 'windows' ? 'Recycle Bin' : 'Trash';
}

export function fileManagerName(platform: Platform = currentPlatform): string {
  return { windows: 'File Explorer', linux: 'file manager', mac: 'Finder' }[platform];
}
