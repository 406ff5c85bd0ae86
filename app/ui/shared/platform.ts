// The operating system the pages were built for; fixed per build, never detected at run time.
export type Platform = 'windows' | 'linux' | 'mac';

export const currentPlatform: Platform = __PELLAN_PLATFORM__;

export function applyPagePlatform(): void {
  document.documentElement.setAttribute('data-platform', currentPlatform);
}
