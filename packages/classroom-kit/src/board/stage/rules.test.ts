import { describe, expect, it } from 'vitest';
import type { StageInfo } from '../sync/types';
import {
  flipKey,
  insertedSourceOf,
  liveOf,
  pageKeyStep,
  pageLabelOf,
  pickAction,
  sameFrame,
  scrollKey,
  studentView,
  teacherView,
  type LabelPage,
} from './rules';
import { tab } from './testing/tabs';

const stage = (boardId: string): StageInfo => ({ boardId, shareId: '', shareUid: '', byUid: 't1', seq: 3, frame: null });

describe('which board the class sees', () => {
  it.each([
    [null, 'main'],
    [stage(''), 'main'],
    [stage('tabA'), 'tabA'],
  ])('liveOf(%j) = %s', (s, want) => {
    expect(liveOf('main', s)).toBe(want);
  });
});

describe('studentView', () => {
  const tabs = [tab('A'), tab('B')];
  const base = { mainId: 'main', tabs, gone: new Set<string>(), choice: null, following: false, onBoard: false, share: false };
  it.each([
    // what differs from the base → view, preparing, strip, away
    ['a listed live tab is shown', { live: 'A' }, { view: 'A', preparing: false, strip: true, away: false }],
    ['a live tab not listed (hidden) shows the board with the banner', { live: 'H' }, { view: 'main', preparing: true, strip: true, away: false }],
    ['a live tab just closed here shows the board with the banner', { live: 'A', gone: new Set(['A']) }, { view: 'main', preparing: true, strip: true, away: false }],
    ['a share not listed yet has no banner', { live: 'S', share: true }, { view: 'main', preparing: false, strip: true, away: false }],
    ['an own usable choice is shown, away', { live: 'A', choice: 'B' }, { view: 'B', preparing: false, strip: true, away: true }],
    ['an own choice no longer usable falls back to live', { live: 'A', choice: 'X' }, { view: 'A', preparing: false, strip: true, away: false }],
    ['following ignores the choice and hides the strip', { live: 'A', choice: 'B', following: true }, { view: 'A', preparing: false, strip: false, away: false }],
    ['the student on the board follows too', { live: 'main', choice: 'B', onBoard: true }, { view: 'main', preparing: false, strip: false, away: false }],
  ])('%s', (_what, input, want) => {
    expect(studentView({ ...base, ...input })).toEqual(want);
  });
});

describe('teacherView', () => {
  const tabs = [tab('A'), tab('H', { hidden: true })];
  it.each([
    ['the class board live, no preview', 'main', null, { view: 'main', audience: 'main', previewing: false, preview: null }],
    ['a shown tab live', 'A', null, { view: 'A', audience: 'A', previewing: false, preview: null }],
    ['a hidden tab live: students see the board, staff stay on the tab', 'H', null, { view: 'H', audience: 'main', previewing: true, preview: null }],
    ['a live tab gone from the list: back to the board', 'X', null, { view: 'main', audience: 'main', previewing: false, preview: null }],
    ['a valid preview', 'A', 'H', { view: 'H', audience: 'A', previewing: true, preview: 'H' }],
    ['a preview of the class board', 'A', 'main', { view: 'main', audience: 'A', previewing: true, preview: 'main' }],
    ['an invalid preview is dropped', 'A', 'X', { view: 'A', audience: 'A', previewing: false, preview: null }],
  ])('%s', (_what, live, preview, want) => {
    expect(teacherView({ mainId: 'main', live, tabs, preview })).toEqual(want);
  });
});

describe('pickAction', () => {
  const tabs = [tab('A'), tab('H', { hidden: true }), tab('S1', { kind: 'screen', sharerIsStaff: true }), tab('S2', { kind: 'screen' })];
  it.each([
    ['an unknown tab', 'X', 'main', 'none'],
    ['what the class already sees', 'A', 'A', 'none'],
    ['the class board from a tab', 'main', 'A', 'project'],
    ['the class board when already seen', 'main', 'main', 'none'],
    ['a staff screen share', 'S1', 'main', 'project'],
    ["a student's screen share", 'S2', 'main', 'preview'],
    ['a hidden material tab', 'H', 'main', 'preview'],
    ['a shown material tab', 'A', 'main', 'project'],
  ])('%s', (_what, id, audience, want) => {
    expect(pickAction('main', id, tabs, audience)).toBe(want);
  });
});

describe('page labels', () => {
  // A slide deck: slide 1, a page inserted after it, slide 2, slide 3, and a solving page.
  const deck: LabelPage[] = [{ id: 's1', sourceIdx: 1 }, { id: 'ins' }, { id: 's2', sourceIdx: 2 }, { id: 's3', sourceIdx: 3 }, { id: 'solve', link: {} }];
  it.each([
    ['the class board counts live pages', 'board', null, deck, 'ins', 3, { key: 'bPageOf', vars: { n: 2, m: 5 } }],
    ['the screen board', 'screen', null, [{ id: 'x', shareId: 'r1' }], 'x', 0, { key: 'mediaKidShareSrc' }],
    ['a slide after an inserted page keeps its file number', 'material', 'pptx', deck, 's2', 3, { key: 'mediaSlideOf', vars: { n: 2, m: 3 } }],
    ['a page inserted after slide 1', 'material', 'pptx', deck, 'ins', 3, { key: 'mediaIns', vars: { n: 1 } }],
    ['a page inserted in a PDF', 'material', 'pdf', deck, 'ins', 3, { key: 'mediaInsPdf', vars: { n: 1 } }],
    ['a PDF page of a file whose count is unknown', 'material', 'pdf', deck, 's3', 0, { key: 'bPageOf', vars: { n: 3, m: 3 } }],
    ['a tab without any file page counts its pages', 'material', 'pdf', [{ id: 'a' }, { id: 'b' }], 'b', 0, { key: 'bPageOf', vars: { n: 2, m: 2 } }],
    ['a page inserted before the first slide says slide 1', 'material', 'ppt', [{ id: 'first' }, { id: 's1', sourceIdx: 1 }], 'first', 1, { key: 'mediaIns', vars: { n: 1 } }],
  ] as const)('%s', (_what, kind, fileKind, pages, pageId, count, want) => {
    expect(pageLabelOf(kind, fileKind, pages, pageId, count)).toEqual(want);
  });

  it('finds the file page before an inserted page, and none for file and solving pages', () => {
    expect(insertedSourceOf(deck, 'ins')?.id).toBe('s1');
    expect(insertedSourceOf(deck, 's2')).toBeNull();
    expect(insertedSourceOf(deck, 'solve')).toBeNull();
  });
});

describe('page keys', () => {
  it.each([
    ['ArrowRight', 'next', null],
    ['ArrowDown', 'next', 'down'],
    ['PageDown', 'next', 'down'],
    [' ', 'next', 'down'],
    ['ArrowLeft', 'prev', null],
    ['ArrowUp', 'prev', 'up'],
    ['PageUp', 'prev', 'up'],
    ['Enter', null, null],
  ])('%j flips %s and scrolls %s', (key, flip, scroll) => {
    expect(flipKey(key)).toBe(flip);
    expect(scrollKey(key)).toBe(scroll);
  });

  const fit = { x: 0, y: 0, zoom: 1 };
  const top = { x: 0, y: 0, zoom: 2 };
  const bottom = { x: 0, y: 450, zoom: 2 };
  it.each([
    ['→ turns at once even zoomed', 'ArrowRight', top, { kind: 'turn', dir: 'next', land: 'top' }],
    ['↓ on a whole page turns', 'ArrowDown', fit, { kind: 'turn', dir: 'next', land: 'top' }],
    ['↓ with page below scrolls', 'PageDown', top, { kind: 'scroll', dir: 'down' }],
    ['↓ at the bottom turns', ' ', bottom, { kind: 'turn', dir: 'next', land: 'top' }],
    ['↑ with page above scrolls', 'ArrowUp', bottom, { kind: 'scroll', dir: 'up' }],
    ['↑ at the top goes back, to the bottom of the previous page', 'PageUp', top, { kind: 'turn', dir: 'prev', land: 'bottom' }],
    ['← goes back to the top', 'ArrowLeft', bottom, { kind: 'turn', dir: 'prev', land: 'top' }],
    ['another key does nothing', 'a', top, null],
  ])('%s', (_what, key, view, want) => {
    expect(pageKeyStep(key, view)).toEqual(want);
  });
});

describe('sameFrame', () => {
  const f = (x: number, y = 0.1, max = false) => ({ x, y, w: 0.5, h: 0.5, max });
  it.each([
    ['both maximised, whatever the numbers', f(0.1, 0.1, true), f(0.4, 0.3, true), true],
    ['none and a maximised one', null, f(0.1, 0.1, true), true],
    ['a window and a maximised one', f(0.1), f(0.1, 0.1, true), false],
    ['within 1.5 ten-thousandths', f(0.1), f(0.10014), true],
    ['at 2 ten-thousandths apart', f(0.1), f(0.1002), false],
  ])('%s', (_what, a, b, want) => {
    expect(sameFrame(a, b)).toBe(want);
  });
});
