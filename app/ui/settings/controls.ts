// The settings window's control builders: sections, switches, segmented controls and
// selects, each bound to one settings key, saving it at once and showing a refusal under it.
import type { Settings, SettingsPatch } from '../shared';
import type { SettingsStore } from './store';

export type Attributes = Record<string, string | number | boolean | null | undefined>;
export type Child = Node | string | null | undefined | false;

// Attributes that are null, absent or false are left out; true gives an empty value.
export function makeElement<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Attributes = {},
  children: readonly Child[] = [],
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    element.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child);
  }
  return element;
}

// Only for the page's own inline icons, never for text from files or the backend.
export function elementFromHtml(html: string): Element {
  const template = document.createElement('template');
  template.innerHTML = html.trim();
  const first = template.content.firstElementChild;
  if (!first) throw new Error('elementFromHtml: no element in the markup');
  return first;
}

let idCounter = 0;

export function uniqueId(prefix: string): string {
  idCounter += 1;
  return `${prefix}-${idCounter}`;
}

// The one failure line under a control.
export class FieldError {
  readonly el: HTMLParagraphElement = makeElement('p', { class: 'field-error', role: 'alert', hidden: true });

  show(text: string): void {
    this.el.textContent = text;
    this.el.hidden = false;
  }

  clear(): void {
    this.el.textContent = '';
    this.el.hidden = true;
  }
}

export async function saveSetting(store: SettingsStore, patch: SettingsPatch, feedback: FieldError): Promise<boolean> {
  feedback.clear();
  const refused = await store.update(patch);
  if (refused !== null) feedback.show(refused);
  return refused === null;
}

export interface BuiltSection {
  el: HTMLDivElement;
  labelId: string;
  body: HTMLDivElement;
}

export interface SectionOptions {
  labelFor?: string;
  align?: 'control' | 'textarea' | 'switch';
  group?: boolean;
}

export function buildSection(label: string, children: readonly Child[], options: SectionOptions = {}): BuiltSection {
  const labelId = uniqueId('section');
  const labelClass = [
    'section-label',
    options.align === 'control' ? 'section-label--control' : null,
    options.align === 'textarea' ? 'section-label--textarea' : null,
  ]
    .filter(Boolean)
    .join(' ');
  const labelEl =
    options.labelFor !== undefined
      ? makeElement('label', { class: labelClass, id: labelId, for: options.labelFor }, [label])
      : makeElement('div', { class: labelClass, id: labelId }, [label]);
  const body = makeElement('div', { class: 'section-body' }, children);
  const grouped = options.labelFor === undefined && options.group !== false;
  const el = makeElement(
    'div',
    { class: 'section', role: grouped ? 'group' : null, 'aria-labelledby': grouped ? labelId : null },
    [labelEl, body],
  );
  return { el, labelId, body };
}

export function buildNote(text: string, id?: string): HTMLSpanElement {
  return makeElement('span', { class: 'note', id }, [text]);
}

type KeysOf<T> = { [K in keyof Settings]: Settings[K] extends T ? K : never }[keyof Settings];
export type BooleanKey = KeysOf<boolean>;

export interface SwitchOptions {
  description?: string;
  ariaLabel?: string;
  extra?: Node;
}

export function buildSwitch(store: SettingsStore, key: BooleanKey, label: string, options: SwitchOptions = {}): HTMLDivElement {
  const id = uniqueId(`switch-${key}`);
  const noteId = options.description !== undefined ? `${id}-desc` : undefined;
  const feedback = new FieldError();
  const button = makeElement(
    'button',
    { type: 'button', class: 'switch', role: 'switch', id, 'aria-label': options.ariaLabel, 'aria-describedby': noteId },
    [makeElement('span', { class: 'switch-knob', 'aria-hidden': 'true' })],
  );
  const show = (settings: Settings) => button.setAttribute('aria-checked', String(settings[key]));
  show(store.current());
  store.subscribe(show);
  button.addEventListener('click', () => {
    const next = button.getAttribute('aria-checked') !== 'true';
    button.setAttribute('aria-checked', String(next));
    void saveSetting(store, { [key]: next }, feedback);
  });
  const text = makeElement('div', { class: 'row-text' }, [
    makeElement('label', { for: id }, [label]),
    options.description !== undefined ? buildNote(options.description, noteId) : null,
    options.extra,
  ]);
  return makeElement('div', { class: 'row-wrap' }, [makeElement('div', { class: 'row' }, [text, button]), feedback.el]);
}

export interface Choice<V> {
  value: V;
  text: string;
}

export interface SegmentedOptions {
  labelledBy?: string;
  label?: string;
  mono?: boolean;
}

// Choice values keep their type: numbers for the numeric keys, texts for the enumerations.
export function buildSegmented<K extends keyof Settings>(
  store: SettingsStore,
  key: K,
  choices: ReadonlyArray<Choice<Settings[K]>>,
  options: SegmentedOptions = {},
): HTMLDivElement {
  const feedback = new FieldError();
  const segments = choices.map((choice) =>
    makeElement('button', { type: 'button', class: 'segment' }, [choice.text]),
  );
  const press = (value: Settings[K]) =>
    segments.forEach((segment, i) => segment.setAttribute('aria-pressed', String(choices[i]?.value === value)));
  press(store.current()[key]);
  store.subscribe((settings) => press(settings[key]));
  segments.forEach((segment, i) => {
    const { value } = choices[i] as Choice<Settings[K]>;
    segment.addEventListener('click', () => {
      if (store.current()[key] === value) return;
      press(value);
      void saveSetting(store, { [key]: value }, feedback);
    });
  });
  const group = makeElement(
    'div',
    {
      class: options.mono ? 'segmented segmented--mono' : 'segmented',
      role: 'group',
      'aria-labelledby': options.labelledBy,
      'aria-label': options.label,
    },
    segments,
  );
  return makeElement('div', { class: 'control-wrap' }, [group, feedback.el]);
}

export interface BuiltSelect {
  select: HTMLSelectElement;
  feedback: FieldError;
}

export function buildSelect<K extends keyof Settings>(
  store: SettingsStore,
  key: K,
  choices: ReadonlyArray<Choice<Settings[K]>>,
  parse: (value: string) => Settings[K],
  attributes: Attributes = {},
): BuiltSelect {
  const feedback = new FieldError();
  const select = makeElement(
    'select',
    { ...attributes, class: 'select' },
    choices.map((choice) => makeElement('option', { value: String(choice.value) }, [choice.text])),
  );
  const show = (settings: Settings) => {
    select.value = String(settings[key]);
  };
  show(store.current());
  store.subscribe(show);
  // The select already shows the choice; a refusal puts it back through the notification.
  select.addEventListener('change', () => void saveSetting(store, { [key]: parse(select.value) }, feedback));
  return { select, feedback };
}
