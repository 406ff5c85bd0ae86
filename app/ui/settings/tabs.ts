// The settings window's frame: the title bar with its four tabs, the panels, and the tab
// kept across openings in local storage.
import { dragRegionAttribute } from '../shared';
import { buildCalcTab } from './calc-tab';
import { elementFromHtml, makeElement } from './controls';
import { buildEditorTab } from './editor-tab';
import { buildGeneralTab } from './general-tab';
import { tabIcons } from './icons';
import { buildSheetsTab } from './sheets-tab';
import type { SettingsStore } from './store';

export type TabId = 'general' | 'editor' | 'calc' | 'sheets';

const tabs: ReadonlyArray<{ id: TabId; label: string }> = [
  { id: 'general', label: 'General' },
  { id: 'editor', label: 'Editor' },
  { id: 'calc', label: 'Calculation' },
  { id: 'sheets', label: 'Sheets' },
];

export const storedTabKey = 'pellan.settings.tab';

export function storedTab(): TabId {
  try {
    const stored = localStorage.getItem(storedTabKey);
    return tabs.find((tab) => tab.id === stored)?.id ?? 'general';
  } catch {
    return 'general';
  }
}

const drag = { [dragRegionAttribute]: true };

export function buildTabs(app: HTMLElement, store: SettingsStore): void {
  // The previews' tabs first, so that their refresh runs after their own render listeners.
  const editor = buildEditorTab(store);
  const calc = buildCalcTab(store);
  const contents: Record<TabId, HTMLElement> = {
    editor: editor.el,
    calc: calc.el,
    general: buildGeneralTab(store),
    sheets: buildSheetsTab(store),
  };
  const refresh = () => {
    editor.refresh();
    calc.refresh();
  };
  store.subscribe(refresh);
  refresh();

  const title = makeElement('h1', { class: 'titlebar-title', ...drag });
  const buttons = tabs.map((tab, i) =>
    makeElement(
      'button',
      {
        type: 'button',
        class: 'tab',
        role: 'tab',
        id: `tab-${tab.id}`,
        'aria-controls': `panel-${tab.id}`,
        'data-index': i,
      },
      [elementFromHtml(tabIcons[tab.id]), makeElement('span', {}, [tab.label])],
    ),
  );
  const panels = tabs.map((tab) =>
    makeElement(
      'section',
      { class: 'panel', role: 'tabpanel', id: `panel-${tab.id}`, 'aria-labelledby': `tab-${tab.id}` },
      [contents[tab.id]],
    ),
  );
  const tabList = makeElement('div', { class: 'tabs', role: 'tablist', 'aria-label': 'Settings sections', ...drag }, buttons);
  const content = makeElement('main', { class: 'content' }, panels);

  const select = (id: TabId, focus: boolean) => {
    tabs.forEach((tab, i) => {
      const selected = tab.id === id;
      const button = buttons[i] as HTMLButtonElement;
      button.setAttribute('aria-selected', String(selected));
      button.tabIndex = selected ? 0 : -1;
      (panels[i] as HTMLElement).hidden = !selected;
      if (selected && focus) button.focus();
    });
    title.textContent = tabs.find((tab) => tab.id === id)?.label ?? '';
    content.scrollTop = 0;
    try {
      localStorage.setItem(storedTabKey, id);
    } catch {
      // Not remembered then; the window opens on General next time.
    }
  };

  buttons.forEach((button, i) => button.addEventListener('click', () => select((tabs[i] as { id: TabId }).id, false)));
  tabList.addEventListener('keydown', (event) => {
    const at = buttons.indexOf(event.target as HTMLButtonElement);
    if (at < 0) return;
    const last = tabs.length - 1;
    const to = { ArrowRight: at === last ? 0 : at + 1, ArrowLeft: at === 0 ? last : at - 1, Home: 0, End: last }[
      event.key
    ];
    if (to === undefined) return;
    event.preventDefault();
    select((tabs[to] as { id: TabId }).id, true);
  });

  const header = makeElement('header', { class: 'titlebar', ...drag }, [
    makeElement('div', { class: 'titlebar-top', ...drag }, [title]),
    tabList,
  ]);
  app.replaceChildren(header, content);
  select(storedTab(), false);
}
