// The colour tokens of both themes against the surfaces they are drawn on: the edge of a control
// and the tints of list glyphs need 3:1 (WCAG's non-text contrast).
import { describe, expect, it } from 'vitest';
import css from './app.css?raw';
import { LIST_HUES } from './palette/logic';

function tokens(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  const block = css.slice(start, css.indexOf('}', start));
  return Object.fromEntries(
    Array.from(block.matchAll(/(--[\w-]+):\s*(#[0-9a-f]{6})\s*;/gi) as Iterable<RegExpMatchArray>, (match) => [
      match[1],
      match[2],
    ]),
  );
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((at) => {
    const value = parseInt(hex.slice(at, at + 2), 16) / 255;
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

const THEMES = { light: tokens(':root'), dark: { ...tokens(':root'), ...tokens(':root.dark') } };
const SURFACES = ['--bg', '--panel', '--card', '--raised'];

describe.each(Object.entries(THEMES))('the %s theme', (_, theme) => {
  // Each pair: what is drawn, and on what.
  const pairs: [string, string][] = [
    ...SURFACES.map((surface): [string, string] => ['--control-border', surface]),
    ...SURFACES.map((surface): [string, string] => ['--accent', surface]),
    ...SURFACES.map((surface): [string, string] => ['--ring', surface]),
    ...LIST_HUES.flatMap((hue) =>
      ['--raised', '--selected'].map((surface): [string, string] => [`--hue-${hue}`, surface]),
    ),
  ];

  it.each(pairs)('%s on %s reaches 3:1', (drawn, surface) => {
    expect(theme[drawn], drawn).toMatch(/^#/);
    expect(theme[surface], surface).toMatch(/^#/);
    expect(contrast(theme[drawn], theme[surface])).toBeGreaterThanOrEqual(3);
  });

  // A switch's white thumb on its track, off and on.
  it.each(['--control-border', '--accent'])('the switch thumb stands out on %s', (track) => {
    expect(contrast('#ffffff', theme[track])).toBeGreaterThanOrEqual(3);
  });
});

// Components own their looks: the global sheet holds the tokens, the resets and the font, and
// names no class but the dark theme's.
describe('the global sheet', () => {
  it('styles no component', () => {
    const rules = css.replace(/\/\*[\s\S]*?\*\//g, '').split('}');
    const preludes = rules.flatMap((rule) => rule.split('{').slice(0, -1)).filter((p) => !p.trim().startsWith('@'));
    const classes = new Set(preludes.flatMap((prelude) => prelude.match(/\.[A-Za-z_][\w-]*/g) ?? []));
    expect([...classes]).toEqual(['.dark']);
  });
});
