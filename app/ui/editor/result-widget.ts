// The results column's element for one line: a result button that copies, with its copy
// chip, or an error button with its tip. Result texts go into the page as text only.
import { WidgetType } from '@codemirror/view';
import type { LineResult } from '../shared/types';
import { icons, svgIcon } from './dom';
import { leaveTip, releaseTip, showTip, toggleTip } from './error-tip';
import { sameResult } from './result-values';

// The page's copy: resolves once the result's text is on the clipboard, rejects when not.
export type CopyResult = (result: LineResult) => Promise<unknown>;

const copyChipMs = 1400;
const noResultText = 'This line has no result.';

// One running chip timer per cell; a cell that leaves the page takes its entry with it.
const chipTimers = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

// The result each cell shows now, which its buttons act on: a line's new result of the same
// kind changes the cell in place, since a new element costs WebKit a new layout and paint of
// the cell at every keystroke's reply.
const shownResults = new WeakMap<HTMLElement, { result: LineResult; copy: CopyResult }>();

export function flashCopyChip(cell: HTMLElement, label: HTMLElement, copied: boolean): void {
  clearTimeout(chipTimers.get(cell));
  label.textContent = copied ? 'Copied' : 'Copy failed';
  cell.setAttribute('data-copied', copied ? 'ok' : 'failed');
  chipTimers.set(
    cell,
    setTimeout(() => {
      chipTimers.delete(cell);
      cell.removeAttribute('data-copied');
    }, copyChipMs),
  );
}

// A chip that showed the copy of an earlier result goes with it.
function clearCopyChip(cell: HTMLElement): void {
  clearTimeout(chipTimers.get(cell));
  chipTimers.delete(cell);
  cell.removeAttribute('data-copied');
}

// Emptied first and filled on the next frame, so that a repeated text is announced again.
export function announce(text: string): void {
  const region = document.getElementById('announcer');
  if (!region) return;
  region.textContent = '';
  requestAnimationFrame(() => {
    region.textContent = text;
  });
}

function button(className: string): HTMLButtonElement {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = className;
  // The editor keeps its focus and selection.
  element.addEventListener('mousedown', (event) => event.preventDefault());
  return element;
}

const errorText = (cell: HTMLElement) => shownResults.get(cell)?.result.error ?? noResultText;

function errorButton(cell: HTMLElement): HTMLButtonElement {
  const element = button('cm-pellan-error');
  element.setAttribute('aria-label', 'Why this line has no result');
  element.append(svgIcon(16, icons.error));
  element.addEventListener('mouseenter', () => showTip(element, errorText(cell)));
  element.addEventListener('focus', () => showTip(element, errorText(cell)));
  element.addEventListener('mouseleave', () => leaveTip(element));
  element.addEventListener('blur', () => leaveTip(element));
  element.addEventListener('click', () => toggleTip(element, errorText(cell)));
  return element;
}

function copyChip(): { chip: HTMLSpanElement; label: HTMLSpanElement } {
  const chip = document.createElement('span');
  chip.className = 'cm-pellan-chip';
  chip.setAttribute('aria-hidden', 'true');
  const label = document.createElement('span');
  chip.append(svgIcon(11, icons.check, 3), label);
  return { chip, label };
}

function showDisplay(element: HTMLElement, result: LineResult): void {
  const display = result.display ?? '';
  element.textContent = display;
  element.title = display;
  element.setAttribute('aria-label', `Copy ${display}`);
}

function resultButton(cell: HTMLElement, label: HTMLElement): HTMLButtonElement {
  const element = button('cm-pellan-result');
  element.addEventListener('click', () => {
    const shown = shownResults.get(cell);
    if (!shown) return;
    const display = shown.result.display ?? '';
    // A copy that throws counts as one that failed.
    new Promise((resolve) => resolve(shown.copy(shown.result))).then(
      () => {
        flashCopyChip(cell, label, true);
        announce(`Copied ${display}`);
      },
      (failure: unknown) => {
        console.error('copy failed', failure);
        flashCopyChip(cell, label, false);
        announce('Copy failed');
      },
    );
  });
  return element;
}

export class ResultWidget extends WidgetType {
  constructor(
    readonly result: LineResult,
    readonly copy: CopyResult,
  ) {
    super();
  }

  // The same result keeps its element, so a showing chip or an open tip stays.
  override eq(other: ResultWidget): boolean {
    return sameResult(this.result, other.result);
  }

  toDOM(): HTMLElement {
    const anchor = document.createElement('span');
    anchor.className = 'cm-pellan-anchor';
    const cell = document.createElement('span');
    cell.className = 'cm-pellan-cell';
    anchor.append(cell);
    shownResults.set(cell, { result: this.result, copy: this.copy });
    if (this.result.kind === 'error') {
      cell.append(errorButton(cell));
    } else {
      const { chip, label } = copyChip();
      const copyButton = resultButton(cell, label);
      showDisplay(copyButton, this.result);
      cell.append(chip, copyButton);
    }
    return anchor;
  }

  // Another result of the same kind: the cell shows it, and the chip or the tip of the one
  // before goes, as with a new element.
  override updateDOM(dom: HTMLElement): boolean {
    const cell = dom.firstElementChild as HTMLElement | null;
    const before = cell ? shownResults.get(cell) : undefined;
    if (!cell || !before || (before.result.kind === 'error') !== (this.result.kind === 'error')) return false;
    releaseTip(dom);
    clearCopyChip(cell);
    shownResults.set(cell, { result: this.result, copy: this.copy });
    const copyButton = cell.querySelector<HTMLElement>('.cm-pellan-result');
    if (copyButton) showDisplay(copyButton, this.result);
    return true;
  }

  // Clicks in the column never move the cursor.
  override ignoreEvent(): boolean {
    return true;
  }

  override destroy(dom: HTMLElement): void {
    releaseTip(dom);
  }
}
