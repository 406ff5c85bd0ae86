// Whether the sheet list is open, kept in the page's local storage across starts.
export const sidebarOpenKey = 'pellan.sidebarOpen';

// Only the exact text "false" closes it; anything else, or storage that fails, leaves it open.
export function sidebarOpenFrom(stored: string | null): boolean {
  return stored !== 'false';
}

export function readSidebarOpen(): boolean {
  try {
    return sidebarOpenFrom(localStorage.getItem(sidebarOpenKey));
  } catch {
    return true;
  }
}

export function storeSidebarOpen(open: boolean): void {
  try {
    localStorage.setItem(sidebarOpenKey, String(open));
  } catch {
    // The state still changes on screen; it is only not remembered.
  }
}
