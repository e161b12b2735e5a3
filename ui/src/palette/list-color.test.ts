import { describe, expect, it } from 'vitest';
import { listColor } from './logic';

describe('list colours', () => {
  it.each([
    // The workspace's palette names, which CSS mostly does not know, become the page's tints.
    ['slate', 'var(--hue-slate)'],
    ['amber', 'var(--hue-amber)'],
    ['green', 'var(--hue-green)'],
    [' Rose ', 'var(--hue-rose)'],
    // Everything else is CSS as given.
    ['#e5484d', '#e5484d'],
    ['rebeccapurple', 'rebeccapurple'],
    ['rgb(1 2 3)', 'rgb(1 2 3)'],
    // None: the text colour.
    ['', null],
    ['  ', null],
    [null, null],
    [undefined, null],
  ])('draws %j as %j', (given, expected) => {
    expect(listColor(given)).toBe(expected);
  });
});
