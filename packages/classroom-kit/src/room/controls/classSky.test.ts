import { describe, expect, it } from 'vitest';
import { RX_FLOAT_MAX, addFlights, launch, reactionLaunches, starLaunches } from './classSky';

describe('class sky', () => {
  it('stars: the first reading is a baseline; one flight per star, at most 2 per student, none for a decrease', () => {
    const group = new Map([['a', 1], ['b', 1], ['c', 1]]);
    expect(starLaunches(null, group)).toEqual([]);
    expect(starLaunches(new Map([['a', 0], ['b', 0], ['c', 0]]), group)).toEqual(['a', 'b', 'c']);
    expect(starLaunches(new Map([['k', 2], ['d', 3]]), new Map([['k', 6], ['d', 1], ['new', 1]]))).toEqual(['k', 'k', 'new']);
  });

  it('reactions: a new person, a different reaction or a new turn number launches', () => {
    const before = new Map([['a', { reaction: '👍', seq: 1 }], ['b', { reaction: '👏', seq: 4 }], ['c', { reaction: '❤', seq: 2 }]]);
    const now = new Map([['a', { reaction: '👍', seq: 1 }], ['b', { reaction: '👏', seq: 5 }], ['c', { reaction: '😂', seq: 2 }], ['d', { reaction: '👍', seq: 1 }]]);
    expect(reactionLaunches(before, now)).toEqual(['b', 'c', 'd']);
  });

  it('starts flights within their bands and keeps the newest 28', () => {
    const win = { width: 1000, height: 800 };
    expect(launch(1, 'a', win, () => 0)).toMatchObject({ x: 350, y: 800, rise: 384, sway: 6 });
    expect(launch(1, 'a', win, () => 0.5)).toMatchObject({ x: 500, rise: 400, sway: 10 });
    const many = Array.from({ length: 30 }, (_, i) => launch(i, 'a', win, () => 0.5));
    expect(addFlights(many.slice(0, 20), many.slice(20)).map((f) => f.seq)).toEqual(many.slice(30 - RX_FLOAT_MAX).map((f) => f.seq));
  });
});
