// The Calculation tab: how numbers are read and written, the kilobyte, the date format and
// what a click on a result copies, over a preview of four expressions and their copy text.
import { commandApi, latestOnly, type DateFormat, type LineResult, type NumberFormat } from '../shared';
import { calcExpressions, calcPreviewView } from './calc-preview';
import { buildNote, buildSection, buildSegmented, buildSwitch, makeElement, type Choice } from './controls';
import type { BuiltTab } from './editor-tab';
import type { SettingsStore } from './store';

const numberFormats: Array<Choice<NumberFormat>> = [
  { value: 'en', text: '1,234.56' },
  { value: 'ro', text: '1.234,56' },
  { value: 'space', text: '1 234,56' },
];

const dateFormats: Array<Choice<DateFormat>> = [
  { value: 'long', text: 'Tue, 1 Dec 2026' },
  { value: 'numeric', text: '01.12.2026' },
  { value: 'iso', text: '2026-12-01' },
];

export function CalcPreview(store: SettingsStore): BuiltTab {
  const resultCells = calcExpressions.map(() => makeElement('span', { class: 'calc-result' }));
  const copied = makeElement('span', { class: 'calc-copied' });
  let results: readonly LineResult[] = [];

  const render = () => {
    const view = calcPreviewView(results, store.current());
    view.cells.forEach((cell, i) => {
      const el = resultCells[i] as HTMLSpanElement;
      el.textContent = cell.text;
      el.title = cell.title;
    });
    copied.textContent = view.copied;
  };
  render();
  // Subscribed before the frame's refresh, so a copy setting changes the example at once.
  store.subscribe(render);

  const guard = latestOnly();
  const refresh = () => {
    guard(commandApi.evaluate(calcExpressions.join('\n'), null)).then(
      (reply) => {
        if (reply === undefined) return;
        results = reply;
        render();
      },
      () => {
        results = [];
        render();
      },
    );
  };

  const el = makeElement('div', { class: 'preview preview--tinted', role: 'group', 'aria-label': 'Calculation preview' }, [
    makeElement('div', { class: 'preview-head' }, ['Preview']),
    makeElement(
      'div',
      { class: 'calc-rows' },
      calcExpressions.map((expression, i) =>
        makeElement('div', { class: 'calc-row' }, [
          makeElement('span', { class: 'calc-expr' }, [expression]),
          resultCells[i],
        ]),
      ),
    ),
    makeElement('div', { class: 'calc-foot' }, [makeElement('span', {}, ['Clicking the 4 GB result copies']), copied]),
  ]);
  return { el, refresh };
}

export function buildCalcTab(store: SettingsStore): BuiltTab {
  const decimals = buildSection('Decimal places', [], { align: 'control', group: false });
  decimals.body.append(
    buildSegmented(
      store,
      'decimals',
      [
        { value: 6, text: 'Up to 6' },
        { value: 4, text: 'Up to 4' },
        { value: 2, text: 'Up to 2' },
      ],
      { labelledBy: decimals.labelId },
    ),
  );
  const kilobyte = buildSection('1 KB equals', [], { align: 'control', group: false });
  kilobyte.body.append(
    buildSegmented(
      store,
      'kbBytes',
      [
        { value: 1000, text: '1,000 bytes' },
        { value: 1024, text: '1,024 bytes' },
      ],
      { labelledBy: kilobyte.labelId },
    ),
    buildNote('KiB, MiB and GiB always mean 1,024-based sizes.'),
  );
  const dates = buildSection('Date format', [], { align: 'control', group: false });
  dates.body.append(buildSegmented(store, 'dateFormat', dateFormats, { labelledBy: dates.labelId }));

  const preview = CalcPreview(store);
  const el = makeElement('div', { class: 'sections' }, [
    buildSection(
      'Number format',
      [
        buildSegmented(store, 'numberFormat', numberFormats, { label: 'Number format', mono: true }),
        buildSwitch(store, 'acceptBothSeparators', 'Accept both separators when typing', {
          description: 'Reads 1,5 and 1.5 the same when it can’t be a thousands separator.',
        }),
      ],
      { align: 'control' },
    ).el,
    decimals.el,
    kilobyte.el,
    dates.el,
    buildSection(
      'Clicking a result copies',
      [
        buildSegmented(
          store,
          'copyAs',
          [
            { value: 'formatted', text: 'Result as shown' },
            { value: 'plain', text: 'Plain number' },
          ],
          { label: 'Clicking a result copies' },
        ),
        buildSwitch(store, 'copyIncludesUnit', 'Include the unit', { ariaLabel: 'Include the unit when copying' }),
      ],
      { align: 'control' },
    ).el,
    preview.el,
  ]);
  return { el, refresh: preview.refresh };
}
