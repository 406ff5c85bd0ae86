// The font menu on Linux, where Apple's two fonts stand for installed families and are
// labelled by them, against the other platforms' menu; and the installed-family check.
import { expect, test } from 'vitest';
import { fontStack } from '../shared/theme';
import { familyInstalled, fontChoices, systemMonospaceLabel, type MeasureText } from './font-choices';

// Text is as wide as its first installed family draws it; a generic family has its own width.
function measureWith(installed: Record<string, number>): MeasureText {
  const generic: Record<string, number> = { monospace: 600, serif: 520, 'sans-serif': 540 };
  return (font) => {
    const families = font.replace(/^72px /, '').split(', ');
    for (const family of families) {
      const name = family.replace(/^'|'$/g, '');
      if (name in installed) return installed[name] as number;
      if (name in generic) return generic[name] as number;
    }
    return 0;
  };
}

test.each<[string, Record<string, number>, string, boolean]>([
  ['a missing family', {}, 'Hack', false],
  ['an installed family', { Hack: 610 }, 'Hack', true],
  ['one as wide as the generic monospace', { 'DejaVu Sans Mono': 600 }, 'DejaVu Sans Mono', true],
])('familyInstalled: %s', (_name, installed, family, expected) => {
  expect(familyInstalled(family, measureWith(installed))).toBe(expected);
});

test.each<[string, string[], string[]]>([
  ['both families there', ['Source Code Pro', 'DejaVu Sans Mono'], ['Source Code Pro', 'DejaVu Sans Mono']],
  ['the first installed one of a list', ['Ubuntu Mono', 'Hack', 'Bitstream Vera Sans Mono'], ['Ubuntu Mono', 'Bitstream Vera Sans Mono']],
  ['none of them', [], [systemMonospaceLabel, systemMonospaceLabel]],
])('on Linux the menu names the families the choices give: %s', (_name, installed, labels) => {
  const choices = fontChoices((family) => installed.includes(family), 'linux');
  expect(choices.map((choice) => choice.value)).toEqual(['jetbrains', 'sfmono', 'menlo', 'system']);
  expect(choices.map((choice) => choice.text)).toEqual(['JetBrains Mono', ...labels, 'System font (proportional)']);
});

test.each(['windows', 'mac'] as const)('on %s the menu keeps its own names', (platform) => {
  expect(fontChoices(() => false, platform).map((choice) => choice.text)).toEqual([
    'JetBrains Mono',
    'SF Mono',
    'Menlo',
    'System font (proportional)',
  ]);
});

test('on Linux the stored fonts stay valid and give installed families, then the generic one', () => {
  expect(fontStack('sfmono', 'linux')).toBe(
    "'Adwaita Mono', 'Source Code Pro', 'Noto Sans Mono', 'Ubuntu Mono', 'Hack', 'Liberation Mono', 'Cascadia Mono', monospace",
  );
  expect(fontStack('menlo', 'linux')).toBe("'DejaVu Sans Mono', 'Bitstream Vera Sans Mono', monospace");
  expect(fontStack('jetbrains', 'linux')).toBe("'JetBrains Mono', ui-monospace, Menlo, monospace");
  expect(fontStack('menlo', 'windows')).toBe('Menlo, Monaco, monospace');
  expect(fontStack('system', 'linux')).toBe('system-ui, sans-serif');
  expect(fontStack('system', 'windows')).toBe("-apple-system, BlinkMacSystemFont, 'Helvetica Neue', system-ui, sans-serif");
  expect(fontStack('sfmono', 'mac')).toBe("ui-monospace, 'SF Mono', Menlo, monospace");
  expect(fontStack('courier', 'linux')).toBeUndefined();
});
