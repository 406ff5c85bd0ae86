// Splits one sheet line into coloured tokens for display. It only colours: what a line
// means is the engine's business, and this never fails on any text.

export type TokenType =
  | 'number'
  | 'unit'
  | 'keyword'
  | 'builtin'
  | 'function'
  | 'operator'
  | 'comment'
  | 'header'
  | 'label'
  | 'variable';

// Offsets in UTF-16 code units, as the editor counts positions.
export interface Token {
  from: number;
  to: number;
  type: TokenType;
}

const words = (text: string): ReadonlySet<string> => new Set(text.split(' '));

// Compared with the word in lower case, except the two lists marked exact.
export const keywordWords = words('plus minus times multiplied divided by mod in to as into of on off ago from after before');
export const conversionWords = words('in to as into');
export const builtinWords = words('today now tomorrow yesterday prev sum total avg average');
export const functionWords = words('sqrt abs round floor ceil');
export const scaleSuffixes = words('k K M bn'); // exact
export const scaleWords = words('thousand million billion');
export const monthWords = words(
  'jan january feb february mar march apr april may jun june jul july aug august ' +
    'sep sept september oct october nov november dec december',
);
export const unitSymbols = words('B ms s h d mo mm cm m km ft yd mi mg g kg t oz lb lbs'); // exact
export const operatorChars = words('+ - − * × / ÷ ^ % ( ) =');

// By unit, for the reader; the tokenizer only asks whether a word is one of them.
export const unitWordsByUnit: Readonly<Record<string, readonly string[]>> = {
  bit: ['bit', 'bits'],
  byte: ['byte', 'bytes'],
  kilobyte: ['kilobyte', 'kilobytes', 'kb'],
  megabyte: ['megabyte', 'megabytes', 'mb'],
  gigabyte: ['gigabyte', 'gigabytes', 'gb'],
  terabyte: ['terabyte', 'terabytes', 'tb'],
  petabyte: ['petabyte', 'petabytes', 'pb'],
  kibibyte: ['kibibyte', 'kibibytes', 'kib'],
  mebibyte: ['mebibyte', 'mebibytes', 'mib'],
  gibibyte: ['gibibyte', 'gibibytes', 'gib'],
  tebibyte: ['tebibyte', 'tebibytes', 'tib'],
  pebibyte: ['pebibyte', 'pebibytes', 'pib'],
  millisecond: ['millisecond', 'milliseconds'],
  second: ['second', 'seconds', 'sec', 'secs'],
  minute: ['minute', 'minutes', 'min', 'mins'],
  hour: ['hour', 'hours', 'hr', 'hrs'],
  day: ['day', 'days'],
  week: ['week', 'weeks', 'wk', 'wks'],
  month: ['month', 'months'],
  year: ['year', 'years', 'yr', 'yrs'],
  millimeter: ['millimeter', 'millimeters', 'millimetre', 'millimetres'],
  centimeter: ['centimeter', 'centimeters', 'centimetre', 'centimetres'],
  meter: ['meter', 'meters', 'metre', 'metres'],
  kilometer: ['kilometer', 'kilometers', 'kilometre', 'kilometres'],
  inch: ['inch', 'inches'],
  foot: ['foot', 'feet'],
  yard: ['yard', 'yards'],
  mile: ['mile', 'miles'],
  milligram: ['milligram', 'milligrams'],
  gram: ['gram', 'grams'],
  kilogram: ['kilogram', 'kilograms'],
  tonne: ['tonne', 'tonnes'],
  ounce: ['ounce', 'ounces'],
  pound: ['pound', 'pounds'],
};
export const unitWords: ReadonlySet<string> = new Set(Object.values(unitWordsByUnit).flat());

function isUnitWord(word: string, lower: string): boolean {
  return unitSymbols.has(word) || unitWords.has(lower);
}

// Anchored patterns: sticky, so each matches exactly at its lastIndex.
export const labelPattern = /^\p{L}[\p{L}\p{N}_ ]*$/u;
export const wordPattern = /[\p{L}_][\p{L}\p{N}_]*/uy;
export const datePattern = /(?:[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}|[0-9]{1,2}\.[0-9]{1,2}\.[0-9]{4})(?![\p{L}\p{N}_]|\.[0-9])/uy;
export const numberPattern = /[0-9]+(?:\.[0-9]+)?|\.[0-9]+/y;

const whiteSpace = /\s/;
const nonBlank = /\S/;

function matchAt(pattern: RegExp, text: string, at: number): number {
  pattern.lastIndex = at;
  return pattern.test(text) ? pattern.lastIndex : at;
}

interface Piece {
  kind: 'number' | 'op' | 'word';
  from: number;
  to: number;
  text: string;
}

// The class of the last piece classified; null at the start of the line.
type Previous = 'number' | 'unit' | 'rparen' | 'conversion' | 'other' | null;

// A unit word is a unit only after one of these; elsewhere it is a name.
const unitContexts: ReadonlySet<Previous> = new Set(['number', 'unit', 'rparen', 'conversion']);

function scan(text: string, from: number, end: number): Piece[] {
  const pieces: Piece[] = [];
  let at = from;
  while (at < end) {
    const char = text[at] as string;
    if (whiteSpace.test(char)) {
      at += 1;
      continue;
    }
    // No pattern matches a "/", so no piece runs into the comment.
    let to = matchAt(datePattern, text, at);
    if (to === at && (char === '.' || (char >= '0' && char <= '9'))) to = matchAt(numberPattern, text, at);
    if (to > at) {
      pieces.push({ kind: 'number', from: at, to, text: text.slice(at, to) });
      at = to;
      continue;
    }
    to = matchAt(wordPattern, text, at);
    if (to > at) {
      pieces.push({ kind: 'word', from: at, to, text: text.slice(at, to) });
      at = to;
      continue;
    }
    if (operatorChars.has(char)) pieces.push({ kind: 'op', from: at, to: at + 1, text: char });
    // Step over a whole code point, never into the middle of a surrogate pair.
    at += (text.codePointAt(at) as number) > 0xffff ? 2 : 1;
  }
  return pieces;
}

function classify(pieces: readonly Piece[], markVariables: boolean, out: Token[]): void {
  let previous: Previous = null;
  pieces.forEach((piece, index) => {
    const add = (type: TokenType) => out.push({ from: piece.from, to: piece.to, type });
    if (piece.kind === 'number') {
      add('number');
      previous = 'number';
      return;
    }
    if (piece.kind === 'op') {
      add('operator');
      previous = piece.text === ')' ? 'rparen' : 'other';
      return;
    }
    const word = piece.text;
    const lower = word.toLowerCase();
    if (previous === 'number' && (scaleSuffixes.has(word) || scaleWords.has(lower))) {
      add('number');
      previous = 'number';
    } else if (keywordWords.has(lower)) {
      add('keyword');
      previous = conversionWords.has(lower) ? 'conversion' : 'other';
    } else if (builtinWords.has(lower)) {
      add('builtin');
      previous = 'other';
    } else if (functionWords.has(lower)) {
      add('function');
      previous = 'other';
    } else if (monthWords.has(lower) && (previous === 'number' || pieces[index + 1]?.kind === 'number')) {
      add('number');
      previous = 'number';
    } else if (isUnitWord(word, lower) && unitContexts.has(previous)) {
      add('unit');
      previous = 'unit';
    } else {
      if (markVariables) add('variable');
      previous = 'other';
    }
  });
}

export function tokenizeLine(text: string, markVariables: boolean): Token[] {
  const start = text.search(nonBlank);
  if (start < 0) return [];
  if (text[start] === '#') return [{ from: start, to: text.length, type: 'header' }];

  const comment = text.indexOf('//');
  const end = comment < 0 ? text.length : comment;
  const tokens: Token[] = [];
  let scanFrom = 0;
  const colon = text.indexOf(':');
  if (colon >= 0 && colon < end && labelPattern.test(text.slice(0, colon).trim())) {
    tokens.push({ from: start, to: colon + 1, type: 'label' });
    scanFrom = colon + 1;
  }
  classify(scan(text, scanFrom, end), markVariables, tokens);
  if (comment >= 0) tokens.push({ from: comment, to: text.length, type: 'comment' });
  return tokens;
}
