// The sidebar's sheet list: one row per sheet with the shown one marked, the search, the
// inline delete confirmation, a row's context menu and the sidebar's open state. It never
// calls the backend; the main window controller hands it its operations.
import { errorText, icons, requiredElement, svgIcon } from '../editor/dom';
import { recycleBinName, type SheetEntry } from '../shared';
import { holdOrder } from './list-order';
import { InlineRename, isRenaming, validateSheetName } from './rename';
import { filterSheets, lineCountText } from './sheet-names';
import { readSidebarOpen, storeSidebarOpen } from './sidebar';

export interface SheetListHandlers {
  open(id: string): void;
  create(): void;
  // Settles with the renamed entry (or nothing) once the rename is done.
  rename(id: string, name: string): Promise<SheetEntry | void>;
  remove(id: string): Promise<unknown>;
}

type MenuPosition = Pick<MouseEvent, 'clientX' | 'clientY'>;

// The menu keeps this far inside the window's edges.
const menuMargin = 8;

function button(className: string, text?: string): HTMLButtonElement {
  const made = document.createElement('button');
  made.type = 'button';
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function span(className: string, text: string): HTMLSpanElement {
  const made = document.createElement('span');
  made.className = className;
  made.textContent = text;
  return made;
}

export class SheetList {
  readonly app = requiredElement('app');
  readonly nav = requiredElement('sidebar');
  readonly search = requiredElement<HTMLInputElement>('search');
  readonly list = requiredElement<HTMLUListElement>('sheet-list');
  readonly noMatch = requiredElement('no-match');
  readonly toggleButton = requiredElement<HTMLButtonElement>('toggle-sidebar');
  menu: HTMLElement | null = null;
  sheets: SheetEntry[] = [];
  currentId: string | null = null;
  currentLines: number | null = null;
  confirming: string | null = null;
  confirmError: string | null = null;
  renderDeferred = false;
  // While the pointer is over the list or presses a row, the rows keep their order.
  private pointerOver = false;
  private pressed = false;
  // The ids in the order last rendered, before the search.
  private order: string[] = [];

  constructor(readonly handlers: SheetListHandlers) {
    const newSheet = requiredElement<HTMLButtonElement>('new-sheet');
    this.setOpen(readSidebarOpen(), false);
    this.toggleButton.addEventListener('click', () => this.setOpen(!this.isOpen()));
    this.search.addEventListener('input', () => this.render());
    this.search.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || this.search.value === '') return;
      event.preventDefault();
      event.stopPropagation();
      this.search.value = '';
      this.render();
    });
    newSheet.addEventListener('click', () => this.handlers.create());
    // Every move says where the pointer is: a row that was replaced under it gets no
    // leave event in WebKit, nor does the list it was in.
    const follow = (event: Event) => {
      const over = event.target instanceof Node && this.list.contains(event.target);
      if (over === this.pointerOver) return;
      this.pointerOver = over;
      this.letGo();
    };
    for (const type of ['pointerover', 'pointermove']) window.addEventListener(type, follow, true);
    for (const left of [this.list, document.documentElement]) {
      left.addEventListener('pointerleave', () => {
        this.pointerOver = false;
        this.letGo();
      });
    }
    this.list.addEventListener('pointerdown', () => (this.pressed = true));
    for (const type of ['pointerup', 'pointercancel']) {
      window.addEventListener(
        type,
        () => {
          if (!this.pressed) return;
          this.pressed = false;
          // After the release's click, which acts on the row it was pressed on.
          setTimeout(() => this.letGo(), 0);
        },
        true,
      );
    }
  }

  get holding(): boolean {
    return this.pointerOver || this.pressed;
  }

  // The list sorts again as it was given once nothing holds it.
  private letGo(): void {
    if (this.holding) return;
    if (this.sheets.some((entry, i) => entry.id !== this.order[i])) this.render();
  }

  isOpen(): boolean {
    return this.app.dataset.sidebar !== 'closed';
  }

  setOpen(open: boolean, store = true): void {
    this.app.dataset.sidebar = open ? 'open' : 'closed';
    this.nav.hidden = !open;
    this.toggleButton.setAttribute('aria-expanded', String(open));
    if (store) storeSidebarOpen(open);
  }

  focusSearch(): void {
    if (!this.isOpen()) this.setOpen(true);
    this.search.focus();
    this.search.select();
  }

  setSheets(entries: readonly SheetEntry[], currentId: string | null): void {
    const newlyShown = currentId !== null && currentId !== this.currentId;
    this.sheets = [...entries];
    this.currentId = currentId;
    if (this.confirming !== null && !entries.some((entry) => entry.id === this.confirming)) {
      this.confirming = null;
      this.confirmError = null;
    }
    this.render();
    if (newlyShown) this.scrollToCurrent();
  }

  // Within the list only: the page itself never scrolls.
  private scrollToCurrent(): void {
    const row = this.currentId === null ? null : this.rowFor(this.currentId);
    if (!row) return;
    const box = this.list.getBoundingClientRect();
    const at = row.getBoundingClientRect();
    if (at.top < box.top) this.list.scrollTop -= box.top - at.top;
    else if (at.bottom > box.bottom) this.list.scrollTop += at.bottom - box.bottom;
  }

  // Follows every edit of the shown sheet without rebuilding the list.
  setCurrentLines(count: number): void {
    this.currentLines = count;
    const meta = this.list.querySelector('li[aria-current] .sheet-meta');
    if (meta) meta.textContent = lineCountText(count);
  }

  rowFor(id: string): HTMLLIElement | null {
    return this.list.querySelector<HTMLLIElement>(`li[data-id="${CSS.escape(id)}"]`);
  }

  rename(id: string): void {
    const row = this.rowFor(id);
    const sheet = this.sheets.find((entry) => entry.id === id);
    const name = row?.querySelector<HTMLElement>('.sheet-name');
    if (!row || !sheet || !name || row.classList.contains('confirming') || isRenaming(row)) return;
    let renamedTo = id;
    new InlineRename({
      target: name,
      name: sheet.name,
      label: `Rename “${sheet.name}”`,
      validate: (typed) => validateSheetName(typed, id, this.sheets),
      commit: async (typed) => {
        const renamed = await this.handlers.rename(id, typed);
        if (renamed) renamedTo = renamed.id;
      },
      onDone: (hadFocus) => {
        if (this.renderDeferred) this.render();
        // Enter or Escape leaves the keyboard on the row, under its new id after a rename.
        if (hadFocus) this.rowFor(renamedTo)?.querySelector<HTMLButtonElement>('.sheet-open')?.focus();
      },
    });
  }

  askDelete(id: string): void {
    this.closeMenu();
    this.confirming = id;
    this.confirmError = null;
    this.render();
    this.rowFor(id)?.querySelector<HTMLButtonElement>('.confirm-cancel')?.focus();
  }

  cancelDelete(): void {
    const id = this.confirming;
    this.confirming = null;
    this.confirmError = null;
    this.render();
    if (id !== null) this.rowFor(id)?.querySelector<HTMLButtonElement>('.sheet-open')?.focus();
  }

  async confirmDelete(id: string): Promise<void> {
    let failed = false;
    try {
      await this.handlers.remove(id);
      if (this.confirming === id) {
        this.confirming = null;
        this.confirmError = null;
      }
    } catch (failure) {
      if (this.confirming === id) {
        this.confirmError = `Couldn’t delete: ${errorText(failure)}`;
        failed = true;
      }
    }
    this.render();
    // The disabled Delete button lost the focus; give it back so Escape or a retry still work.
    const active = document.activeElement;
    if (failed && (active === null || active === document.body)) {
      this.rowFor(id)?.querySelector<HTMLButtonElement>('.confirm-delete')?.focus();
    }
  }

  render(): void {
    if (isRenaming(this.list)) {
      this.renderDeferred = true;
      return;
    }
    this.renderDeferred = false;
    const active = document.activeElement;
    const focusedRow = active instanceof HTMLElement && this.list.contains(active) ? active.closest<HTMLElement>('li[data-id]') : null;
    const focusedClass = focusedRow ? (active?.getAttribute('class') ?? '').split(/\s+/).find(Boolean) : undefined;

    const ordered = this.holding ? holdOrder(this.sheets, this.order) : this.sheets;
    this.order = ordered.map((entry) => entry.id);
    const shown = filterSheets(ordered, this.search.value);
    this.placeRows(shown.map((sheet) => this.row(sheet)));
    this.noMatch.hidden = !(shown.length === 0 && this.sheets.length > 0);

    const id = focusedRow?.dataset.id;
    if (id === undefined) return;
    const row = this.rowFor(id);
    if (!row) return;
    const same = focusedClass ? row.querySelector<HTMLElement>(`.${CSS.escape(focusedClass)}`) : null;
    (same ?? row.querySelector<HTMLElement>('button'))?.focus();
  }

  // A row that looks the same keeps its element, and rows already in place are not moved:
  // a list that arrives between a press and its release (after every save) must not take
  // the pressed row away, or the click never happens.
  private placeRows(rows: HTMLLIElement[]): void {
    const old = new Map<string, HTMLLIElement>();
    for (const child of Array.from(this.list.querySelectorAll<HTMLLIElement>(':scope > li[data-id]'))) old.set(child.dataset.id ?? '', child);
    const wanted = rows.map((row) => {
      const kept = old.get(row.dataset.id ?? '');
      return kept?.isEqualNode(row) ? kept : row;
    });
    const keep = new Set<Element>(wanted);
    for (const child of Array.from(this.list.children)) if (!keep.has(child)) child.remove();
    wanted.forEach((row, i) => {
      if (this.list.children[i] !== row) this.list.insertBefore(row, this.list.children[i] ?? null);
    });
  }

  openMenu(sheet: SheetEntry, event: MenuPosition): void {
    this.closeMenu();
    const menu = document.createElement('div');
    menu.className = 'menu';
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', sheet.name);
    const items: Array<[text: string, act: () => void, danger?: boolean]> = [
      ['Open', () => this.handlers.open(sheet.id)],
      ['Rename', () => this.rename(sheet.id)],
      ['Delete…', () => this.askDelete(sheet.id), true],
    ];
    const buttons = items.map(([text, act, danger]) => {
      const item = button(danger ? 'menu-item danger' : 'menu-item', text);
      item.setAttribute('role', 'menuitem');
      item.tabIndex = -1;
      item.addEventListener('click', () => {
        this.closeMenu();
        act();
      });
      return item;
    });
    menu.append(...buttons);
    document.body.append(menu);
    this.menu = menu;

    const row = this.rowFor(sheet.id);
    let x = event.clientX;
    let y = event.clientY;
    // A request from the keyboard has no pointer position: open under the row instead.
    if (x === 0 && y === 0 && row) {
      const bounds = row.getBoundingClientRect();
      x = bounds.left + 12;
      y = bounds.bottom;
    }
    const size = menu.getBoundingClientRect();
    menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - size.width - menuMargin))}px`;
    menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - size.height - menuMargin))}px`;
    buttons[0]?.focus();

    menu.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        const step = e.key === 'ArrowDown' ? 1 : -1;
        buttons[(at + step + buttons.length) % buttons.length]?.focus();
      } else if (e.key === 'Escape' || e.key === 'Tab') {
        e.preventDefault();
        e.stopPropagation();
        this.closeMenu();
        this.rowFor(sheet.id)?.querySelector<HTMLButtonElement>('.sheet-open')?.focus();
      }
    });

    const pressOutside = (e: Event) => {
      if (!(e.target instanceof Node) || !menu.contains(e.target)) this.closeMenu();
    };
    const lostFocus = () => {
      if (this.menu === menu) this.closeMenu();
    };
    // Not before the press that opened the menu has run its course.
    setTimeout(() => {
      if (this.menu !== menu) return;
      document.addEventListener('pointerdown', pressOutside, true);
      window.addEventListener('blur', lostFocus, { once: true });
      menu.addEventListener('menu-closed', () => {
        document.removeEventListener('pointerdown', pressOutside, true);
        window.removeEventListener('blur', lostFocus);
      });
    }, 0);
  }

  closeMenu(): void {
    const menu = this.menu;
    if (!menu) return;
    menu.dispatchEvent(new Event('menu-closed'));
    menu.remove();
    this.menu = null;
  }

  private row(sheet: SheetEntry): HTMLLIElement {
    const row = document.createElement('li');
    row.className = 'sheet-item';
    row.dataset.id = sheet.id;
    if (sheet.id === this.currentId) row.setAttribute('aria-current', 'page');
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      this.openMenu(sheet, event);
    });
    if (this.confirming === sheet.id) {
      row.classList.add('confirming');
      row.append(this.confirmation(sheet));
      return row;
    }

    const lines = sheet.id === this.currentId && this.currentLines !== null ? this.currentLines : sheet.lines;
    const open = button('sheet-open');
    open.append(span('sheet-name', sheet.name), span('sheet-meta', lineCountText(lines)));
    open.addEventListener('click', () => this.handlers.open(sheet.id));
    open.addEventListener('dblclick', () => this.rename(sheet.id));
    open.addEventListener('keydown', (event) => {
      // Keys typed into a rename editor inside the button are the editor's.
      if (event.target !== open) return;
      if (event.key === 'Delete' || event.key === 'Backspace') {
        event.preventDefault();
        this.askDelete(sheet.id);
      } else if (event.key === 'F2' || (event.key === 'Enter' && event.shiftKey)) {
        event.preventDefault();
        this.rename(sheet.id);
      } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
        // WebKit aims the menu key's own request at a point near the row, which may miss it.
        event.preventDefault();
        this.openMenu(sheet, { clientX: 0, clientY: 0 });
      }
    });

    const remove = button('sheet-delete');
    remove.setAttribute('aria-label', `Delete “${sheet.name}”`);
    remove.title = 'Delete';
    remove.append(svgIcon(14, icons.trash, 1.8));
    remove.addEventListener('click', () => this.askDelete(sheet.id));
    row.append(open, remove);
    return row;
  }

  private confirmation(sheet: SheetEntry): HTMLElement {
    const group = document.createElement('div');
    group.className = 'confirm';
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', `Delete “${sheet.name}”?`);
    const cancel = button('confirm-cancel', 'Cancel');
    const confirm = button('confirm-delete', 'Delete');
    const actions = document.createElement('span');
    actions.className = 'confirm-actions';
    actions.append(cancel, confirm);
    group.append(span('confirm-text', `Delete “${sheet.name}”? It goes to the ${recycleBinName()}.`), actions);
    if (this.confirmError !== null) {
      const error = span('confirm-error', this.confirmError);
      error.setAttribute('role', 'alert');
      group.append(error);
    }
    cancel.addEventListener('click', () => this.cancelDelete());
    confirm.addEventListener('click', () => {
      confirm.disabled = true;
      void this.confirmDelete(sheet.id);
    });
    group.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      this.cancelDelete();
    });
    return group;
  }
}
