// The main window's notice bubble: one short text at a time, hidden again after a while.
import { requiredElement } from '../editor/dom';

export const noticeMs = 6000;

export class Notice {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    readonly element: HTMLElement = requiredElement('notice'),
    private readonly delayMs = noticeMs,
  ) {}

  // A newer text replaces the older one and starts the time again.
  show(text: string): void {
    clearTimeout(this.timer);
    this.element.textContent = text;
    this.element.hidden = false;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.element.hidden = true;
    }, this.delayMs);
  }
}
