// The tokenizer on the example lines, shown as the text of each token with its type, and
// a property test over random lines that tokens are sorted, in bounds and never overlap.
import { describe, expect, test } from 'vitest';
import { tokenizeLine, type Token } from './tokenizer';

// "text:type" for each token, so a table reads like the line it describes.
function shown(line: string, markVariables = true): string[] {
  return tokenizeLine(line, markVariables).map((t) => `${line.slice(t.from, t.to)}:${t.type}`);
}

describe('tokenizeLine', () => {
  test.each<[string, string[]]>([
    ['  # Budget // q1', ['# Budget // q1:header']],
    ['#', ['#:header']],
    ['Rent: 1200', ['Rent::label', '1200:number']],
    ['  Rent and food 2: 1200', ['Rent and food 2::label', '1200:number']],
    ['total: 5', ['total::label', '5:number']],
    ['12:30', ['12:number', '30:number']],
    ['a: b: c', ['a::label', 'b:variable', 'c:variable']],
    ['x // a: b', ['x:variable', '// a: b:comment']],
    ['x = 5 // note', ['x:variable', '=:operator', '5:number', '// note:comment']],
    ['// only a note', ['// only a note:comment']],
    ['5 km in m', ['5:number', 'km:unit', 'in:keyword', 'm:unit']],
    ['1.5k', ['1.5:number', 'k:number']],
    ['2 bn', ['2:number', 'bn:number']],
    ['3 million', ['3:number', 'million:number']],
    ['3 Million', ['3:number', 'Million:number']],
    ['5 M', ['5:number', 'M:number']],
    ['5 m', ['5:number', 'm:unit']],
    ['k', ['k:variable']],
    ['25 dec', ['25:number', 'dec:number']],
    ['dec 25', ['dec:number', '25:number']],
    ['dec', ['dec:variable']],
    ['(2 + 3) kg', ['(:operator', '2:number', '+:operator', '3:number', '):operator', 'kg:unit']],
    ['kg', ['kg:variable']],
    ['price kg', ['price:variable', 'kg:variable']],
    ['2 KB', ['2:number', 'KB:unit']],
    ['2 MS', ['2:number', 'MS:variable']],
    ['3 hours 20 mins', ['3:number', 'hours:unit', '20:number', 'mins:unit']],
    ['1 GiB to MB', ['1:number', 'GiB:unit', 'to:keyword', 'MB:unit']],
    ['2024-01-15', ['2024-01-15:number']],
    ['15.01.2024', ['15.01.2024:number']],
    ['2024-1-5 + 3 days', ['2024-1-5:number', '+:operator', '3:number', 'days:unit']],
    ['2024-01-15x', ['2024:number', '-:operator', '01:number', '-:operator', '15:number', 'x:variable']],
    ['15.01.2024.5', ['15.01:number', '.2024:number', '.5:number']],
    ['1,234.5', ['1:number', '234.5:number']],
    ['.5 + 1.', ['.5:number', '+:operator', '1:number']],
    ['sqrt(16)', ['sqrt:function', '(:operator', '16:number', '):operator']],
    ['ROUND(2.5)', ['ROUND:function', '(:operator', '2.5:number', '):operator']],
    ['prev * 2', ['prev:builtin', '*:operator', '2:number']],
    ['today + 3 weeks', ['today:builtin', '+:operator', '3:number', 'weeks:unit']],
    ['sum', ['sum:builtin']],
    ['20% of 50', ['20:number', '%:operator', 'of:keyword', '50:number']],
    ['5 × 3 − 2 ÷ 4 ^ 2', ['5:number', '×:operator', '3:number', '−:operator', '2:number', '÷:operator', '4:number', '^:operator', '2:number']],
    ['$30 + €5', ['30:number', '+:operator', '5:number']],
    ['3 days ago', ['3:number', 'days:unit', 'ago:keyword']],
    ['2 days after 25 dec', ['2:number', 'days:unit', 'after:keyword', '25:number', 'dec:number']],
    ['héllo_2 = 1', ['héllo_2:variable', '=:operator', '1:number']],
    ['', []],
    ['   ', []],
    ['\t ', []],
  ])('%j', (line, tokens) => {
    expect(shown(line)).toEqual(tokens);
  });

  test('without variable marking, unclassified words get no token', () => {
    expect(shown('x = 5', false)).toEqual(['=:operator', '5:number']);
    expect(shown('price kg in g', false)).toEqual(['in:keyword', 'g:unit']);
  });

  test('offsets count UTF-16 code units, so a letter beyond the BMP spans two', () => {
    expect(tokenizeLine('𝑥 = 5', true)).toEqual([
      { from: 0, to: 2, type: 'variable' },
      { from: 3, to: 4, type: 'operator' },
      { from: 5, to: 6, type: 'number' },
    ]);
  });
});

// A small seeded generator, so a failure names the line it failed on and repeats.
function randomLines(seed: number, count: number): string[] {
  let state = seed;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 2 ** 32;
  };
  const alphabet = [
    ...'0123456789 .,:-/#_+*()=%^',
    'a', 'k', 'K', 'M', 'm', 'kg', 'in', 'dec', 'sum', 'sqrt', 'x', 'bn', 'min', 'Rent',
    '−', '×', '÷', 'é', 'Ω', '日', '😀', '𝑥', '\t', '\u00a0', '\ud800', '//', '2024-01-15', '15.01.2024',
  ];
  return Array.from({ length: count }, () => {
    const pieces = Math.floor(next() * 24);
    return Array.from({ length: pieces }, () => alphabet[Math.floor(next() * alphabet.length)]).join('');
  });
}

test('on any line, tokens are non-empty, sorted, in bounds and never overlap', () => {
  for (const line of randomLines(16, 5000)) {
    for (const markVariables of [true, false]) {
      const tokens: Token[] = tokenizeLine(line, markVariables);
      let end = 0;
      for (const token of tokens) {
        const ok = token.from >= end && token.from < token.to && token.to <= line.length;
        if (!ok) expect.fail(`${JSON.stringify(line)} gives ${JSON.stringify(tokens)}`);
        end = token.to;
      }
    }
  }
});
