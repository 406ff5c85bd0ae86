// How an accelerator text such as "Control+Alt+Space" reads to the user on each platform.
import { currentPlatform, type Platform } from './platform';

// One row per part, in the order windows, linux, mac.
const partLabels: ReadonlyArray<readonly [parts: readonly string[], labels: Record<Platform, string>]> = [
  [['Alt', 'Option'], { windows: 'Alt', linux: 'Alt', mac: '⌥' }],
  [['Shift'], { windows: 'Shift', linux: 'Shift', mac: '⇧' }],
  [['Control', 'Ctrl'], { windows: 'Ctrl', linux: 'Ctrl', mac: '⌃' }],
  [['Command', 'Cmd', 'Super'], { windows: 'Win', linux: 'Super', mac: '⌘' }],
  [['CommandOrControl', 'CmdOrCtrl'], { windows: 'Ctrl', linux: 'Ctrl', mac: '⌘' }],
];

const labelOf = new Map(partLabels.flatMap(([parts, labels]) => parts.map((part) => [part, labels] as const)));

export function acceleratorSeparator(platform: Platform = currentPlatform): string {
  return platform === 'mac' ? ' ' : '+';
}

export function formatAccelerator(text: string | null | undefined, platform: Platform = currentPlatform): string {
  if (!text) return 'None';
  return text
    .split('+')
    .map((part) => labelOf.get(part)?.[platform] ?? (part.startsWith('Key') ? part.slice(3) : part))
    .join(acceleratorSeparator(platform));
}
