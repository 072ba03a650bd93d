import { create } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import { ops } from '../model/opBuilders';
import { NO_PERM, newPage, type BObject, type Perm } from '../model/types';
import { BoardOpSchema, ObjectType, RejectReason } from '../wire';
import { authorsOf, idsInScope, strokeCount, type ClearTarget } from './clearScope';
import { imageFileProblem, imageFrame, uploadErrorKey } from './imageFrame';
import { ownersFromLog } from './owners';
import { livePages, nearestFirst, neighbourOf, newPageIdx, placesAfterAdd, placesAfterDelete } from './pageOrder';
import { lostNotice, pageLostKind, rejectReaction, strokeKeyOf, type RejectContext } from './rejections';
import { keysToBack, keysToFront } from './reorderKeys';
import { chunks, clampShift, xfTranslate } from './selectionMath';
import { canWrite, initialCanWrite, type WriteFacts } from './writeRight';

const obj = (id: string, groupId = '', extra: Partial<BObject> = {}): BObject => ({
  id,
  type: ObjectType.STROKE,
  groupId,
  zKey: `z${id}`,
  props: { points: [0, 0, 1, 1] },
  ...extra,
});

describe('rejections', () => {
  const student: RejectContext = { isTeacher: false, boardKind: 'board', deletingPage: false, pageLost: 'bPageLost' };
  const cases: [string, RejectReason, Partial<RejectContext>, unknown][] = [
    ['student loses write access', RejectReason.NO_PERMISSION, {}, { kind: 'lost', lost: 'bRevokedLost' }],
    ['group member touches another stroke', RejectReason.NO_PERMISSION, { boardKind: 'group' }, { kind: 'notice', key: 'groupsNotMine' }],
    ['staff refused: silent', RejectReason.NO_PERMISSION, { isTeacher: true }, { kind: 'silent' }],
    ['group ended', RejectReason.GROUP_ENDED, {}, { kind: 'readonly' }],
    ['object deleted', RejectReason.OBJECT_DELETED, {}, { kind: 'notice', key: 'bObjDeleted' }],
    ['page cleared', RejectReason.PAGE_CHANGED, { pageLost: 'bPageLostOnline' }, { kind: 'lost', lost: 'bPageLostOnline' }],
    ['page gone', RejectReason.UNKNOWN_PAGE, {}, { kind: 'lost', lost: 'bPageGone' }],
    ['board closed', RejectReason.BOARD_CLOSED, {}, { kind: 'closed' }],
    ['last page kept', RejectReason.PAGE_LIMIT, { deletingPage: true }, { kind: 'notice', key: 'bOnePage' }],
    ['page limit', RejectReason.PAGE_LIMIT, {}, { kind: 'notice', key: 'bPageLimit' }],
    ['restore too late', RejectReason.UNDO_EXPIRED, {}, { kind: 'notice', key: 'bClearUndoExpired' }],
    ['stale: silent', RejectReason.STALE, {}, { kind: 'silent' }],
    ['unknown reason: silent', 99 as RejectReason, {}, { kind: 'silent' }],
  ];
  it.each(cases)('%s', (_n, reason, ctx, want) => {
    expect(rejectReaction(reason, { ...student, ...ctx })).toEqual(want);
  });

  it.each([
    ['every later clear live', [{ seq: 5, online: true }, { seq: 8, online: true }], 4, null, 'bPageLostOnline'],
    ['one later clear in a catch-up', [{ seq: 5, online: true }, { seq: 8, online: false }], 4, null, 'bPageLost'],
    ['earlier clears do not count; reconnected lately', [{ seq: 3, online: false }], 4, 20_000, 'bPageLost'],
    ['no clear known, steady connection', [], 4, 120_000, 'bPageLostOnline'],
    ['no clear known, never dropped', [], 4, null, 'bPageLostOnline'],
  ] as const)('page lost: %s', (_n, clears, base, ago, want) => {
    expect(pageLostKind(clears, base, ago)).toBe(want);
  });

  it('counts a long stroke once and other ops not at all', () => {
    const a = obj('a', 'g');
    expect(strokeKeyOf(ops.addObject('p', a))).toBe('g');
    expect(strokeKeyOf(ops.addObject('p', obj('b')))).toBe('b');
    expect(strokeKeyOf(ops.delete('p', 'a'))).toBeNull();
  });

  it.each([
    ['revoked with strokes, actor known', 'bRevokedLost', 3, 'Cô Lan', false, { key: 'bRevokedLostBy', vars: { count: 3, name: 'Cô Lan' }, long: true }],
    ['revoked with strokes', 'bRevokedLost', 3, null, false, { key: 'bRevokedLost', vars: { count: 3 }, long: true }],
    ['revoked, no stroke', 'bRevokedLost', 0, null, false, { key: 'bRevoked' }],
    ['revoked, told moments ago', 'bRevokedLost', 2, null, true, null],
    ['page gone', 'bPageGone', 1, 'x', false, { key: 'bPageGone', vars: { count: 1 }, long: true }],
    ['page lost without strokes says nothing', 'bPageLost', 0, null, false, null],
  ] as const)('lost notice: %s', (_n, kind, count, actor, told, want) => {
    expect(lostNotice(kind, count, actor, told)).toEqual(want);
  });
});

describe('page order', () => {
  const pages = [
    { id: 'a', idx: 0, deleted: false },
    { id: 'b', idx: 1, deleted: false },
    { id: 'x', idx: 1, deleted: true },
    { id: 'c', idx: 2, deleted: false },
  ];
  it('orders live pages by idx then id', () => {
    expect(livePages([...pages, { id: 'a2', idx: 0, deleted: false }]).map((p) => p.id)).toEqual(['a', 'a2', 'b', 'c']);
  });
  it('shifts the live pages at or after an added page, and closes the gap of a deleted one', () => {
    expect([...placesAfterAdd(pages, 'n', 1)]).toEqual([
      ['b', 2],
      ['c', 3],
      ['n', 1],
    ]);
    expect([...placesAfterDelete(pages, 'b', 1)]).toEqual([['c', 1]]);
  });
  it('two pages added at the same index end in the same order whichever lands first', () => {
    const apply = (first: string, second: string) => {
      const list = pages.map((p) => ({ ...p }));
      for (const id of [first, second]) {
        const moves = placesAfterAdd(list, id, 1);
        for (const p of list) p.idx = moves.get(p.id) ?? p.idx;
        if (!list.some((p) => p.id === id)) list.push({ id, idx: 1, deleted: false });
      }
      return livePages(list).map((p) => p.id);
    };
    // The server commits one of them first; every device applies them in that order.
    expect(apply('n1', 'n2')).toEqual(['a', 'n2', 'n1', 'b', 'c']);
  });
  it.each([
    [undefined, 3],
    [1, 1],
    [7, 3],
  ])('new page index for %s is %s', (req, want) => {
    expect(newPageIdx(pages, req)).toBe(want);
  });
  it.each([
    ['b', 'a'],
    ['a', 'b'],
    ['zz', 'a'],
  ])('the neighbour of %s is %s', (id, want) => {
    expect(neighbourOf(['a', 'b', 'c'], id)).toBe(want);
  });
  it('loads the other pages nearest first', () => {
    expect(nearestFirst(['a', 'b', 'c', 'd', 'e'], 'b')).toEqual(['c', 'a', 'd', 'e']);
  });
});

describe('clear scope', () => {
  const objects = [obj('t1'), obj('s1a', 'g1'), obj('s1b', 'g1'), obj('s2'), obj('u')];
  const owners = new Map([
    ['t1', 'teacher'],
    ['s1a', 'an'],
    ['s1b', 'an'],
    ['s2', 'binh'],
  ]);
  const staff = new Set(['teacher']);
  it.each([
    ['all', { scope: 'all' }, ['t1', 's1a', 's1b', 's2', 'u']],
    ['students: known owners not staff', { scope: 'students' }, ['s1a', 's1b', 's2']],
    ['authors', { scope: 'authors', uids: ['binh'] }, ['s2']],
  ] as [string, ClearTarget, string[]][])('%s', (_n, target, want) => {
    expect(idsInScope(objects, owners, target, staff)).toEqual(want);
  });
  it('lists students by strokes, then by name, and counts a long stroke once', () => {
    const names: Record<string, string> = { an: 'An', binh: 'Bình' };
    expect(authorsOf(objects, owners, staff, (u) => names[u] ?? u)).toEqual([
      { uid: 'an', name: 'An', count: 1 },
      { uid: 'binh', name: 'Bình', count: 1 },
    ]);
    const formula = obj('f', '', { type: ObjectType.TEXT, props: { points: [0, 0], text: 'x', runs: [{ text: 'x', math: 'x', color: 'black', fontSize: 30, bold: false, italic: false }] } });
    expect(strokeCount([...objects, formula])).toBe(4);
  });
});

describe('reorder keys', () => {
  it('brings objects to the front above each other even when the top key is ahead of the clock', () => {
    const page = newPage();
    page.objects.set('a', obj('a', '', { zKey: 'zzzzzzzzzzz' }));
    const keys = keysToFront(page, 3, () => 1000);
    expect(keys).toEqual(['zzzzzzzzzzzz', 'zzzzzzzzzzzz1', 'zzzzzzzzzzzz11']);
  });
  it('sends objects to the back below the smallest key', () => {
    const page = newPage();
    page.objects.set('a', obj('a', '', { zKey: '00abc' }));
    page.objects.set('b', obj('b', '', { zKey: 'm' }));
    const keys = keysToBack(page, 2, () => 0);
    expect(keys).toEqual(['00001', '00002']);
    expect(keys.every((k) => k < '00abc')).toBe(true);
    expect(keysToBack(page, 40, () => 0)[39]).toBe('00014');
  });
});

describe('images', () => {
  it.each([
    ['image/png', 1000, null],
    ['image/gif', 1000, 'bImgBadType'],
    ['image/jpeg', 10 * 1024 * 1024 + 1, 'bImgTooBig'],
  ])('%s of %s bytes', (type, bytes, want) => {
    expect(imageFileProblem(type, bytes)).toBe(want);
  });
  const view = { x: 0, y: 0, w: 1600, h: 900 };
  it.each([
    ['wide image: half the view, at most 560', 1000, 500, view, undefined, { x: 520, y: 310, w: 560, h: 280 }],
    ['tall image: 80 % of the view height', 100, 1000, view, undefined, { x: 764, y: 90, w: 72, h: 720 }],
    ['a thin strip is at least 20 high', 1000, 1, { x: 0, y: 0, w: 400, h: 300 }, undefined, { x: 100, y: 140, w: 200, h: 20 }],
    ['dropped at the corner stays on the page', 200, 100, view, { x: 1590, y: 5 }, { x: 1040, y: 0, w: 560, h: 280 }],
  ] as const)('%s', (_n, w, h, v, at, want) => {
    expect(imageFrame(w, h, v, at)).toEqual(want);
  });
  it.each([
    ['Bài đã đạt giới hạn ảnh', 'bImgFull'],
    ['Ảnh quá 10 MB', 'bImgTooBig'],
    ['Chỉ nhận PNG hoặc JPG', 'bImgBadType'],
    ['fetch failed', 'bImgErr'],
  ])('upload error "%s"', (m, want) => {
    expect(uploadErrorKey(m)).toBe(want);
  });
});

describe('write right', () => {
  const base: WriteFacts = {
    boardKind: 'board',
    closed: false,
    isTeacher: false,
    viewerId: 's1',
    owner: false,
    perm: NO_PERM,
    connected: true,
    syncCanWrite: true,
    groupEnded: false,
    previous: false,
  };
  const ws = (p: Partial<Perm>): Perm => ({ ...NO_PERM, ownerUid: 's1', ...p });
  it.each([
    ['closed board', { closed: true, isTeacher: true }, false],
    ['staff on a class board', { isTeacher: true, syncCanWrite: false }, true],
    ['student as the sync says', { syncCanWrite: false }, false],
    ['student while connecting keeps the old value', { connected: false, previous: true, syncCanWrite: false }, true],
    ['group, ended', { boardKind: 'group', groupEnded: true }, false],
    ['group before the sync connected', { boardKind: 'group', connected: false, previous: false }, false],
    ['workspace owner', { boardKind: 'workspace', owner: true, perm: ws({}) }, true],
    ['workspace owner locked out by a showcase', { boardKind: 'workspace', owner: true, perm: ws({ showcase: true, ownerLocked: true }) }, false],
    ['staff on a showcased workspace', { boardKind: 'workspace', isTeacher: true, perm: ws({ showcase: true }) }, true],
    ['staff on a workspace not shown', { boardKind: 'workspace', isTeacher: true, perm: ws({}) }, false],
    ['older server: only the owner', { boardKind: 'workspace', isTeacher: true, perm: NO_PERM }, false],
  ] as [string, Partial<WriteFacts>, boolean][])('%s', (_n, facts, want) => {
    expect(canWrite({ ...base, ...facts })).toBe(want);
  });
  it('starts from the permission table on a class board', () => {
    const facts = { boardKind: 'board' as const, closed: false, isTeacher: false, viewerId: 's1', owner: false };
    expect(initialCanWrite({ ...facts, perm: { ...NO_PERM, writers: ['s1'] } })).toBe(true);
    expect(initialCanWrite({ ...facts, perm: { ...NO_PERM, stage: 's1' } })).toBe(true);
    expect(initialCanWrite({ ...facts, perm: NO_PERM })).toBe(false);
  });
});

describe('owners from the log', () => {
  it('records the owner staff named, else the sender, only for unknown objects', () => {
    const log = [
      create(BoardOpSchema, { seq: 1n, uid: 'teacher', op: ops.addObject('p', obj('a'), 'an') }),
      create(BoardOpSchema, { seq: 2n, uid: 'binh', op: ops.addObject('p', obj('b')) }),
      create(BoardOpSchema, { seq: 3n, uid: 'binh', op: ops.addObject('p', obj('known')) }),
    ];
    const owners = new Map([['known', 'teacher']]);
    expect(ownersFromLog(log, owners, new Set(['a', 'b']))).toBe(2);
    expect(Object.fromEntries(owners)).toEqual({ known: 'teacher', a: 'an', b: 'binh' });
  });
});

describe('selection math', () => {
  it.each([
    [{ x: 10, y: 10, w: 100, h: 100 }, -50, 0, { dx: -10, dy: 0 }],
    [{ x: 1400, y: 700, w: 100, h: 100 }, 500, 500, { dx: 100, dy: 100 }],
  ])('clamps %j by (%s, %s)', (frame, dx, dy, want) => {
    expect(clampShift(frame, dx, dy)).toEqual(want);
  });
  it('translates in wire units and chunks ids', () => {
    expect(xfTranslate(1.25, -3)).toMatchObject({ e: 13, f: -30, scale: 1_000_000 });
    expect(chunks([1, 2, 3, 4, 5], 2)).toEqual([[1, 2], [3, 4], [5]]);
  });
});
