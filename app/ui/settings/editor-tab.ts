// The Editor tab: theme, font, size, spacing and the three editing switches, over a live
// preview of a sample sheet drawn with those settings and results from the backend.
import { commandApi, fontStack, latestOnly, type EditorFont, type Settings, type Theme } from '../shared';
import {
  buildSection,
  buildSegmented,
  buildSelect,
  buildSwitch,
  makeElement,
  uniqueId,
  type Choice,
} from './controls';
import { previewActiveRow, previewRowHeight, previewSample, previewSegments } from './editor-preview';
import { canvasMeasure, familyInstalled, fontChoices } from './font-choices';
import type { SettingsStore } from './store';

export interface BuiltTab {
  el: HTMLDivElement;
  refresh(): void;
}

const themeChoices: Array<Choice<Theme>> = [
  { value: 'system', text: 'Match system' },
  { value: 'light', text: 'Light' },
  { value: 'dark', text: 'Dark' },
];

// No 17: the backend refuses it.
const sizeChoices: Array<Choice<number>> = [13, 14, 15, 16, 18].map((size) => ({ value: size, text: String(size) }));

export function EditorPreview(store: SettingsStore): BuiltTab {
  const results: Array<HTMLDivElement> = [];
  const grid = makeElement('div', { class: 'pv-grid' });
  previewSample.slice(1).forEach((line, i) => {
    const row = i + 1;
    const active = row === previewActiveRow ? ' pv-active' : '';
    const text = makeElement(
      'span',
      { class: 'pv-text' },
      previewSegments(line).map((segment) =>
        segment.letter === null ? segment.text : makeElement('span', { class: `pv-${segment.letter}` }, [segment.text]),
      ),
    );
    const result = makeElement('div', { class: `pv-result${active}` });
    results.push(result);
    grid.append(
      makeElement('div', { class: `pv-code${active}` }, [
        makeElement('span', { class: 'pv-num', 'aria-hidden': 'true' }, [String(row)]),
        text,
      ]),
      result,
    );
  });
  const body = makeElement('div', { class: 'pv-body' }, [grid]);

  const apply = (settings: Settings) => {
    const font = fontStack(settings.font);
    if (font === undefined) body.style.removeProperty('--pv-font');
    else body.style.setProperty('--pv-font', font);
    body.style.setProperty('--pv-size', `${settings.fontSize}px`);
    body.style.setProperty('--pv-row', `${previewRowHeight(settings.fontSize, settings.lineSpacing)}px`);
    body.classList.toggle('pv-plain', !settings.syntaxHighlighting);
    body.classList.toggle('pv-numbers', settings.lineNumbers);
    body.classList.toggle('pv-current', settings.highlightCurrentLine);
  };
  apply(store.current());
  store.subscribe(apply);

  const guard = latestOnly();
  const refresh = () => {
    guard(commandApi.evaluate(previewSample.join('\n'), null)).then(
      (reply) => {
        if (reply === undefined) return;
        // The first result is the hidden line's.
        results.forEach((cell, i) => {
          const result = reply[i + 1];
          cell.textContent = result?.display ?? '';
          cell.title = result?.kind === 'error' && result.error ? result.error : '';
        });
      },
      () =>
        results.forEach((cell) => {
          cell.textContent = '';
          cell.title = '';
        }),
    );
  };

  const el = makeElement('div', { class: 'preview', role: 'group', 'aria-label': 'Editor preview' }, [
    makeElement('div', { class: 'preview-head' }, ['Preview']),
    body,
  ]);
  return { el, refresh };
}

export function buildEditorTab(store: SettingsStore): BuiltTab {
  const appearance = buildSection('Appearance', [], { align: 'control', group: false });
  appearance.body.append(buildSegmented(store, 'theme', themeChoices, { labelledBy: appearance.labelId }));

  const fontId = uniqueId('font');
  const measure = canvasMeasure();
  const choices = fontChoices((family) => familyInstalled(family, measure));
  const font = buildSelect(store, 'font', choices, (value) => value as EditorFont, { id: fontId });
  const size = buildSelect(store, 'fontSize', sizeChoices, Number);
  const fontSection = buildSection(
    'Font',
    [
      makeElement('div', { class: 'inline-controls' }, [
        font.select,
        makeElement('label', { class: 'inline-label' }, [makeElement('span', { class: 'muted' }, ['Size']), size.select]),
      ]),
      font.feedback.el,
      size.feedback.el,
    ],
    { align: 'control', labelFor: fontId },
  );

  const spacing = buildSection('Line spacing', [], { align: 'control', group: false });
  spacing.body.append(
    buildSegmented(
      store,
      'lineSpacing',
      [
        { value: 'compact', text: 'Compact' },
        { value: 'comfortable', text: 'Comfortable' },
      ],
      { labelledBy: spacing.labelId },
    ),
  );

  const preview = EditorPreview(store);
  const el = makeElement('div', { class: 'sections' }, [
    appearance.el,
    fontSection.el,
    spacing.el,
    buildSection('Editing', [
      buildSwitch(store, 'syntaxHighlighting', 'Syntax highlighting'),
      buildSwitch(store, 'lineNumbers', 'Show line numbers'),
      buildSwitch(store, 'highlightCurrentLine', 'Highlight the current line'),
    ]).el,
    preview.el,
  ]);
  return { el, refresh: preview.refresh };
}
