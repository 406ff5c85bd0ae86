// The font menu's choices. Where a stored font stands for a list of installed families
// (Linux), it is labelled by the family it gives here, found by drawing text in it.
import { currentPlatform, linuxFontFamilies, type EditorFont, type Platform } from '../shared';
import type { Choice } from './controls';

const partChoices: ReadonlyArray<Choice<EditorFont>> = [
  { value: 'jetbrains', text: 'JetBrains Mono' },
  { value: 'sfmono', text: 'SF Mono' },
  { value: 'menlo', text: 'Menlo' },
  { value: 'system', text: 'System font (proportional)' },
];

// Shown when none of a font's families is installed and its list ends in the generic one.
export const systemMonospaceLabel = 'System monospace';

// The width of a probe text drawn with a CSS font shorthand, such as a canvas measures it.
export type MeasureText = (font: string) => number;

// A missing family falls back to the generic family behind it, so the text is exactly as
// wide as in that generic family alone; an installed one differs from at least one of three
// generic families (it cannot be all of them).
export function familyInstalled(family: string, measure: MeasureText): boolean {
  return ['monospace', 'serif', 'sans-serif'].some(
    (generic) => measure(`72px '${family}', ${generic}`) !== measure(`72px ${generic}`),
  );
}

export function fontChoices(
  installed: (family: string) => boolean,
  platform: Platform = currentPlatform,
): Array<Choice<EditorFont>> {
  return partChoices.map((choice) => {
    const families = platform === 'linux' ? linuxFontFamilies[choice.value] : undefined;
    if (families === undefined) return choice;
    return { value: choice.value, text: families.find(installed) ?? systemMonospaceLabel };
  });
}

// The measure of this page: a canvas that draws nothing.
export function canvasMeasure(): MeasureText {
  const context = document.createElement('canvas').getContext('2d');
  const probe = 'mmmmmmmmmmlllllliiiiiWW@#0O';
  return (font) => {
    if (context === null) return 0;
    context.font = font;
    return context.measureText(probe).width;
  };
}
