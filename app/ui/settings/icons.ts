// The settings window's inline icons: one per tab, and the folder of the sheets-folder box.

const svg = (size: number, extra: string, shapes: string) =>
  `<svg width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" ` +
  `stroke-width="1.8" ${extra} aria-hidden="true">${shapes}</svg>`;

const folderPath = '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>';

export const tabIcons = {
  general: svg(
    20,
    'stroke-linecap="round"',
    '<path d="M4 7h16M4 17h16"/><circle cx="9" cy="7" r="2.2"/><circle cx="15" cy="17" r="2.2"/>',
  ),
  editor: svg(
    20,
    'stroke-linecap="round" stroke-linejoin="round"',
    '<polyline points="4,19 9,5 14,19"/><path d="M5.8 14h6.4M17 9v10"/>',
  ),
  calc: svg(
    20,
    'stroke-linecap="round"',
    '<rect x="4" y="3" width="16" height="18" rx="3"/><path d="M8 8h8M8 13h2M14 13h2M8 17h2M14 17h2"/>',
  ),
  sheets: svg(20, 'stroke-linejoin="round"', folderPath),
} as const;

export const folderIcon = svg(15, 'stroke-linejoin="round"', folderPath);
