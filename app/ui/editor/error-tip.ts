// The one error tooltip of a page: shown while an error button is hovered or focused,
// pinned by a click, and closed by Escape, a press elsewhere, any scroll, a resize or blur.

const tipWidth = 230;
const margin = 8;
const gap = 4;

export interface AnchorBox {
  top: number;
  bottom: number;
  right: number;
}

// Right edge on the anchor's right edge and below it; above it when the tip would come
// closer than the margin to the window's bottom edge. Window coordinates.
export function tipPlacement(
  anchor: AnchorBox,
  tipHeight: number,
  window: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(margin, Math.min(anchor.right - tipWidth, window.width - tipWidth - margin));
  const below = anchor.bottom + gap;
  if (below + tipHeight <= window.height - margin) return { left, top: below };
  return { left, top: Math.max(margin, anchor.top - gap - tipHeight) };
}

interface TipState {
  element: HTMLDivElement | null;
  anchor: HTMLElement | null; // the error button the tip shows for
  pinned: boolean; // opened by a click
}

const tip: TipState = { element: null, anchor: null, pinned: false };

function tipElement(): HTMLDivElement {
  if (tip.element) return tip.element;
  const element = document.createElement('div');
  element.id = 'error-tip';
  element.className = 'error-tip';
  element.setAttribute('role', 'tooltip');
  element.hidden = true;
  element.style.width = `${tipWidth}px`;
  document.body.append(element);
  tip.element = element;

  // For the life of the page; each does nothing while no tip shows.
  document.addEventListener(
    'keydown',
    (event) => {
      if (!tip.anchor || event.key !== 'Escape') return;
      // The tip takes this Escape alone: a page that closes on Escape stays open.
      event.preventDefault();
      event.stopPropagation();
      hideTip();
    },
    true,
  );
  document.addEventListener(
    'pointerdown',
    (event) => {
      const target = event.target as Node | null;
      if (!tip.anchor || (target && (tip.anchor.contains(target) || element.contains(target)))) return;
      hideTip();
    },
    true,
  );
  // Capturing, so that the scrolling of any element counts.
  document.addEventListener('scroll', hideTip, true);
  window.addEventListener('resize', hideTip);
  window.addEventListener('blur', hideTip);
  return element;
}

function place(element: HTMLElement, anchor: HTMLElement): void {
  const box = anchor.getBoundingClientRect();
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const { left } = tipPlacement(box, 0, viewport);
  // Measured where it would open below, then moved above when it does not fit.
  element.style.left = `${left}px`;
  element.style.top = `${box.bottom + gap}px`;
  element.style.top = `${tipPlacement(box, element.offsetHeight, viewport).top}px`;
}

export function showTip(anchor: HTMLElement, text: string, pin = false): void {
  const element = tipElement();
  if (tip.anchor && tip.anchor !== anchor) hideTip();
  tip.pinned = tip.pinned || pin;
  tip.anchor = anchor;
  element.textContent = text;
  element.hidden = false;
  anchor.setAttribute('aria-describedby', 'error-tip');
  place(element, anchor);
}

export function hideTip(): void {
  if (!tip.element || !tip.anchor) return;
  tip.anchor.removeAttribute('aria-describedby');
  tip.anchor = null;
  tip.pinned = false;
  tip.element.hidden = true;
}

export function leaveTip(anchor: HTMLElement): void {
  if (tip.anchor === anchor && !tip.pinned) hideTip();
}

export function toggleTip(anchor: HTMLElement, text: string): void {
  if (tip.anchor === anchor && tip.pinned) hideTip();
  else showTip(anchor, text, true);
}

// For an element that leaves the page: a tip showing for a button inside it goes too.
export function releaseTip(element: Element): void {
  if (tip.anchor && element.contains(tip.anchor)) hideTip();
}
