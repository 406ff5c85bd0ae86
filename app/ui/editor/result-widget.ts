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

export function flashCopyChip(cell: HTMLElement, label: HTMLElement, copied: boolean): void {
  const running = chipTimers.get(cell);
  if (running !== undefined) clearTimeout(running);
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

function errorButton(text: string): HTMLButtonElement {
  const element = button('cm-pellan-error');
  element.setAttribute('aria-label', 'Why this line has no result');
  element.append(svgIcon(16, icons.error));
  element.addEventListener('mouseenter', () => showTip(element, text));
  element.addEventListener('focus', () => showTip(element, text));
  element.addEventListener('mouseleave', () => leaveTip(element));
  element.addEventListener('blur', () => leaveTip(element));
  element.addEventListener('click', () => toggleTip(element, text));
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

function resultButton(result: LineResult, copy: CopyResult, cell: HTMLElement, label: HTMLElement): HTMLButtonElement {
  const display = result.display ?? '';
  const element = button('cm-pellan-result');
  element.textContent = display;
  element.title = display;
  element.setAttribute('aria-label', `Copy ${display}`);
  element.addEventListener('click', () => {
    // A copy that throws counts as one that failed.
    new Promise((resolve) => resolve(copy(result))).then(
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
    if (this.result.kind === 'error') {
      cell.append(errorButton(this.result.error ?? noResultText));
    } else {
      const { chip, label } = copyChip();
      cell.append(chip, resultButton(this.result, this.copy, cell, label));
    }
    return anchor;
  }

  // Clicks in the column never move the cursor.
  override ignoreEvent(): boolean {
    return true;
  }

  override destroy(dom: HTMLElement): void {
    releaseTip(dom);
  }
}
