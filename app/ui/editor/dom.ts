// Small helpers the editor pages share: looking up their elements, the text of a failure,
// and the inline icons, built as elements so that no markup is ever parsed.

export function requiredElement<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`#${id} is missing from index.html`);
  return found as T;
}

export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  return String(failure);
}

// One shape: its elements with their attributes, on a 24 by 24 grid.
export type Icon = ReadonlyArray<readonly [tag: string, attributes: Readonly<Record<string, string>>]>;

export const icons = {
  check: [['polyline', { points: '5 12 10 17 19 7' }]],
  // The second line is 0.1 long: its round caps draw the dot.
  error: [
    ['circle', { cx: '12', cy: '12', r: '9' }],
    ['line', { x1: '12', y1: '7.5', x2: '12', y2: '13' }],
    ['line', { x1: '12', y1: '16.5', x2: '12', y2: '16.6' }],
  ],
  trash: [
    ['path', { d: 'M4 7h16' }],
    ['path', { d: 'M10 11v6' }],
    ['path', { d: 'M14 11v6' }],
    ['path', { d: 'M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12' }],
    ['path', { d: 'M9 7V4h6v3' }],
  ],
} as const satisfies Record<string, Icon>;

const svgNamespace = 'http://www.w3.org/2000/svg';

function svgElement(tag: string, attributes: Readonly<Record<string, string>>): SVGElement {
  const element = document.createElementNS(svgNamespace, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  return element;
}

export function svgIcon(size: number, icon: Icon, strokeWidth = 2): SVGSVGElement {
  const svg = svgElement('svg', {
    width: String(size),
    height: String(size),
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': String(strokeWidth),
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
  }) as SVGSVGElement;
  for (const [tag, attributes] of icon) svg.append(svgElement(tag, attributes));
  return svg;
}
