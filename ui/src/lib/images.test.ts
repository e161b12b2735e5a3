import { expect, it } from 'vitest';
import { thumbnailSize } from './images';

it('scales thumbnails to at most 96 pixels a side', () => {
  expect(thumbnailSize(400, 200)).toEqual([96, 48]);
  expect(thumbnailSize(50, 20)).toEqual([50, 20]);
  expect(thumbnailSize(1000, 1)).toEqual([96, 1]);
  expect(thumbnailSize(0, 0)).toEqual([1, 1]);
});
