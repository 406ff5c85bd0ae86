// The preview sample's highlighting and the row heights of every allowed font size.
import { describe, expect, test } from 'vitest';
import type { LineSpacing } from '../shared';
import { previewRowHeight, previewSample, previewSegments } from './editor-preview';

// "text:letter" per segment, "text" for plain ones, so a row reads like the line.
const shown = (line: string) =>
  previewSegments(line).map((segment) => (segment.letter ? `${segment.text}:${segment.letter}` : segment.text));

describe('previewSegments', () => {
  test.each<[string, string[]]>([
    ['# Budget', ['# Budget:h']],
    ['Drives: drives * 1.2k', ['Drives::l', ' ', 'drives:v', ' ', '*:o', ' ', '1.2:n', 'k:n']],
    ['Enclosure: 2.1k', ['Enclosure::l', ' ', '2.1:n', 'k:n']],
    ['sum', ['sum:f']],
    ['prev - 10%   // Black Friday', ['prev:f', ' ', '-:o', ' ', '10:n', '%:o', '   ', '// Black Friday:c']],
    ['arrives = today + 9 days', ['arrives:v', ' ', '=:o', ' ', 'today:f', ' ', '+:o', ' ', '9:n', ' ', 'days:u']],
    ['5 km in m', ['5:n', ' ', 'km:u', ' ', 'in:k', ' ', 'm:u']],
    ['sqrt(x_1)', ['sqrt:f', '(:o', 'x_1:v', '):o']],
    ['', []],
  ])('%j', (line, segments) => {
    expect(shown(line)).toEqual(segments);
  });

  test('the segments of every sample line put the line back together', () => {
    for (const line of previewSample) expect(previewSegments(line).map((s) => s.text).join('')).toBe(line);
  });
});

describe('previewRowHeight', () => {
  test.each<[number, number, number]>([
    [13, 20, 28],
    [14, 22, 30],
    [15, 23, 32],
    [16, 25, 34],
    [18, 28, 39],
    // A half rounds up.
    [10, 16, 22],
  ])('size %i: compact %ipx, comfortable %ipx', (size, compact, comfortable) => {
    const heights = (['compact', 'comfortable'] as LineSpacing[]).map((spacing) => previewRowHeight(size, spacing));
    expect(heights).toEqual([compact, comfortable]);
  });
});
