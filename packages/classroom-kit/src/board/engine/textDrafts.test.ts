import { create, toBinary } from '@bufbuild/protobuf';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ops } from '../model/opBuilders';
import { runsText } from '../model/runs';
import { NO_PERM, type BObject, type BRun, type BoardInit } from '../model/types';
import { fromProtoProps, toProtoObject } from '../model/wireProps';
import { settle, syncHarness } from '../sync/testing/syncHarness';
import type { FakeSyncSocket } from '../sync/testing/fakeSyncSocket';
import { ObjectPropsSchema, ObjectType, PageSnapshotSchema, type TextDraft } from '../wire';
import { spreadTags, tagAlpha, type AuthorTag } from './authorTagRules';
import { BoardEngine } from './boardEngine';
import { DRAFT_PROPS_BYTES } from './constants';
import { draftProps } from './textDraftRules';

const text = (id: string, x: number, y: number, body = 'hello'): BObject => ({
  id,
  type: ObjectType.TEXT,
  groupId: '',
  zKey: `k-${id}`,
  props: { color: 'black', fontSize: 30, text: body, points: [x, y] },
});
const stroke = (id: string, x: number, y: number): BObject => ({
  id,
  type: ObjectType.STROKE,
  groupId: '',
  zKey: `k-${id}`,
  props: { color: 'black', size: 2, points: [x, y, x + 40, y + 20] },
});
const run = (t: string, extra: Partial<BRun> = {}): BRun => ({ text: t, color: 'black', fontSize: 30, bold: false, italic: false, ...extra });

describe('draft frame props', () => {
  it.each([
    ['a 2,000-character box carries its first 500', { text: 'x'.repeat(2000) }, 'x'.repeat(500)],
    ['a cut inside an emoji leaves the emoji out', { text: `${'a'.repeat(499)}😀b` }, 'a'.repeat(499)],
    ['a short box goes whole', { text: 'hello' }, 'hello'],
  ])('%s', (_what, p, expected) => {
    const wire = draftProps({ props: { points: [10, 20], color: 'red', fontSize: 40, ...p }, edit: false });
    expect(wire.text).toBe(expected);
    expect(wire.color).toBe('red');
    expect(wire.fontSize).toBe(40);
  });

  it('keeps the styles of a multi-style box while they fit, drops them when the props would pass the ceiling', () => {
    const small = [run('ab'), run('cd', { color: 'red', bold: true })];
    const fits = draftProps({ props: { points: [0, 0], text: 'abcd', runs: small }, edit: false });
    expect(fits.runs?.items.map((r) => r.text)).toEqual(['ab', 'cd']);
    // 120 alternating runs of 4 characters: the text fits in 500 characters, the runs do not fit in 1,800 bytes.
    const many = Array.from({ length: 120 }, (_, i) => run(`${i}`.padStart(4, '-'), { color: i % 2 ? 'red' : 'blue', italic: i % 2 === 0 }));
    const wire = draftProps({ props: { points: [0, 0], text: runsText(many), runs: many }, edit: false });
    expect(wire.runs).toBeUndefined();
    expect(wire.text).toBe(runsText(many));
    // Receivers draw it in the first run's style.
    expect(fromProtoProps(wire)).toMatchObject({ color: 'blue', italic: true });
    expect(toBinary(ObjectPropsSchema, wire).length).toBeLessThanOrEqual(DRAFT_PROPS_BYTES);
  });

  it('sends bold and italic only when true, and a rotation only for an edited box', () => {
    const plain = draftProps({ props: { points: [0, 0], text: 'a', rotation: 900 }, edit: false });
    expect(plain.bold).toBeUndefined();
    expect(plain.italic).toBeUndefined();
    expect(plain.rotation).toBeUndefined();
    const edited = draftProps({ props: { points: [0, 0], text: 'a', bold: true, rotation: 900 }, edit: true });
    expect(edited).toMatchObject({ bold: true, rotation: 900 });
  });
});

describe('author tag rules', () => {
  it.each([
    [0, 1],
    [3000, 1],
    [6000, 1 - 0.5 * 0.65],
    [9000, 0.35],
    [60_000, 0.35],
    [null, 0.35],
  ])('tagAlpha(%s) = %s', (age, alpha) => {
    expect(tagAlpha(age)).toBeCloseTo(alpha, 6);
  });

  const tag = (uid: string, x: number, y: number, name = 'An'): AuthorTag => ({ id: uid, uid, name, x, y, alpha: 1 });

  it('stacks tags that would cover each other and leaves apart ones where they are, the same on every redraw', () => {
    const tags = [tag('b', 100, 100, 'Bình'), tag('a', 100, 100, 'An'), tag('c', 400, 100)];
    const once = spreadTags(tags);
    expect(once.map((t) => [t.uid, t.x, t.y])).toEqual([
      ['a', 100, 100],
      ['b', 100, 126],
      ['c', 400, 100],
    ]);
    expect(spreadTags([...tags].reverse())).toEqual(once);
  });

  it('gives up moving a tag after 12 steps', () => {
    const pile = Array.from({ length: 15 }, (_, i) => tag(`u${i.toString().padStart(2, '0')}`, 0, 0));
    const ys = spreadTags(pile).map((t) => t.y);
    expect(ys.slice(0, 13)).toEqual(Array.from({ length: 13 }, (_, i) => i * 26));
    expect(ys[13]).toBe(12 * 26);
  });
});

/** A board b1 with pages p1, p2 served from snapshots; the viewer and the board kind as asked. */
function rig(o: { viewer?: string; isTeacher?: boolean; group?: boolean; objects?: BObject[]; uids?: Record<string, string>; names?: Record<string, string> } = {}) {
  const h = syncHarness({
    headSeq: 4,
    fetchSnapshot: async (pageId) =>
      toBinary(
        PageSnapshotSchema,
        create(PageSnapshotSchema, {
          pageId,
          seq: 4n,
          objects: (pageId === 'p1' ? (o.objects ?? []) : []).map((x) => ({ ...toProtoObject(x), uid: o.uids?.[x.id] ?? 's1' })),
        }),
      ),
  });
  const init: BoardInit = {
    id: 'b1',
    pages: [
      { id: 'p1', idx: 0, deleted: false },
      { id: 'p2', idx: 1, deleted: false },
    ],
    serverNow: 0,
    currentPageId: 'p1',
    perm: { ...NO_PERM, writers: ['s1', 's2', 's3'] },
    closed: false,
  };
  let n = 0;
  const names: Record<string, string> = o.names ?? { s1: 'Lan', s2: 'Minh', s3: 'Hoa', t1: 'Cô Thu' };
  const engine = new BoardEngine({
    sync: h.sync,
    viewer: { id: o.viewer ?? 't1', isTeacher: o.isTeacher ?? true },
    initial: init,
    ...(o.group ? { group: true } : {}),
    staffIds: () => ['t1', 't2'],
    nameOf: (uid) => names[uid] ?? uid,
    newId: () => `id-${++n}`,
    now: () => Date.now(),
  });
  return { ...h, engine };
}

async function ready(r: ReturnType<typeof rig>): Promise<FakeSyncSocket> {
  r.engine.bind();
  const socket = await r.connect();
  await settle();
  return socket;
}

const draftsSent = (socket: FakeSyncSocket): TextDraft[] => socket.sent.flatMap((f) => (f.kind.case === 'textDraft' ? [f.kind.value] : []));

function draftFrame(socket: FakeSyncSocket, d: { id: string; rev: number; uid?: string; edit?: boolean; end?: boolean }, body = 'typed', at: [number, number] = [200, 300]) {
  socket.frame({
    case: 'textDraft',
    value: { pageId: 'p1', uid: 's2', props: { text: body, points: [at[0] * 10, at[1] * 10] }, ...d },
  });
}

describe('own text drafts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends the box at most every 100 ms, never an unchanged frame, keeps it alive every 2 s, and ends it before the committing op', async () => {
    const r = rig();
    const socket = await ready(r);
    r.engine.setTool('text');
    r.engine.tapText(100, 100);
    r.engine.updateText('');
    expect(draftsSent(socket)).toEqual([]); // an empty new box sends nothing
    r.engine.updateText('H');
    r.engine.updateText('He');
    r.engine.updateText('Hel');
    expect(draftsSent(socket).map((d) => d.props?.text)).toEqual(['H']);
    await vi.advanceTimersByTimeAsync(100);
    expect(draftsSent(socket).map((d) => d.props?.text)).toEqual(['H', 'Hel']);
    await vi.advanceTimersByTimeAsync(150);
    r.engine.updateText('Hel'); // the caret moved: nothing changed
    await vi.advanceTimersByTimeAsync(100);
    expect(draftsSent(socket)).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2000);
    const beat = draftsSent(socket);
    expect(beat.map((d) => d.props?.text)).toEqual(['H', 'Hel', 'Hel']);
    expect(beat.map((d) => d.rev)).toEqual([1, 2, 3]);
    expect(beat.every((d) => d.id === 'id-1' && d.pageId === 'p1' && !d.edit && !d.end)).toBe(true);
    r.engine.updateText('Hello');
    r.engine.finishText();
    await settle();
    const kinds = socket.sent.map((f) => f.kind.case).filter((k) => k === 'textDraft' || k === 'op');
    expect(kinds.slice(-2)).toEqual(['textDraft', 'op']);
    const end = draftsSent(socket).at(-1) as TextDraft;
    expect(end).toMatchObject({ id: 'id-1', end: true });
    expect(r.engine.page('p1')?.objects.get('id-1')?.props.text).toBe('Hello');
    await vi.advanceTimersByTimeAsync(5000);
    expect(draftsSent(socket).at(-1)).toBe(end); // nothing after the end
  });

  it('marks an edit of a stored box and sends no end for a box that never sent a draft', async () => {
    const r = rig({ objects: [text('box', 100, 100)] });
    const socket = await ready(r);
    r.engine.setTool('text');
    r.engine.tapText(110, 105);
    r.engine.updateText('hello there');
    expect(draftsSent(socket)[0]).toMatchObject({ id: 'box', edit: true });
    r.engine.finishText();
    r.engine.tapText(600, 600);
    r.engine.finishText();
    expect(draftsSent(socket).filter((d) => d.end).map((d) => d.id)).toEqual(['box']);
  });
});

describe('received text drafts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows the newest frame, ignores older ones and its own, and gives way to the commit op without a gap', async () => {
    const r = rig({ viewer: 's1', isTeacher: false });
    const socket = await ready(r);
    draftFrame(socket, { id: 'x', rev: 3 }, 'abc');
    draftFrame(socket, { id: 'x', rev: 2 }, 'ab');
    draftFrame(socket, { id: 'y', rev: 1, uid: 's1' }, 'mine');
    expect(r.engine.textDrafts().map((d) => [d.id, d.text, d.name, d.x, d.y, d.color, d.fontSize])).toEqual([['x', 'abc', 'Minh', 200, 300, 'black', 30]]);
    draftFrame(socket, { id: 'x', rev: 4, end: true }, 'abc');
    // Ended: still drawn until its op arrives.
    expect(r.engine.textDrafts().map((d) => d.ended)).toEqual([true]);
    socket.broadcast(5, ops.addObject('p1', text('x', 200, 300, 'abc')), 's2');
    await settle();
    expect(r.engine.textDrafts()).toEqual([]);
    expect(r.engine.page('p1')?.objects.has('x')).toBe(true);
  });

  it('hides a stored box another device edits and shows it again when the draft ends without a commit', async () => {
    const r = rig({ objects: [text('box', 100, 100)] });
    const socket = await ready(r);
    const draws: string[] = [];
    r.engine.subscribeDraw((layer) => draws.push(layer));
    draftFrame(socket, { id: 'box', rev: 1, edit: true }, 'hello wor');
    expect([...r.engine.staticSkip()]).toEqual(['box']);
    expect(draws).toContain('static');
    draftFrame(socket, { id: 'box', rev: 2, edit: true, end: true }, 'hello wor');
    draws.length = 0;
    await vi.advanceTimersByTimeAsync(1000);
    expect([...r.engine.staticSkip()]).toEqual(['box']);
    await vi.advanceTimersByTimeAsync(1000);
    expect([...r.engine.staticSkip()]).toEqual([]);
    expect(draws).toContain('static');
  });

  it('drops a silent draft after 6 s and a cancelled one at once', async () => {
    const r = rig();
    const socket = await ready(r);
    draftFrame(socket, { id: 'a', rev: 1 });
    draftFrame(socket, { id: 'b', rev: 1, uid: 's3' });
    socket.frame({ case: 'strokeCancel', value: { strokeId: 'b' } });
    expect(r.engine.textDrafts().map((d) => d.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(5500);
    expect(r.engine.textDrafts().map((d) => d.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(600);
    expect(r.engine.textDrafts()).toEqual([]);
  });
});

describe('author tags', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const objects = [stroke('a1', 100, 100), stroke('b1', 500, 100), stroke('a2', 300, 400), stroke('t', 700, 700)];
  const uids = { a1: 's1', b1: 's2', a2: 's1', t: 't1' };

  it('tags each student at their latest object, never staff on a class board, and only the student on the board with the switch off', async () => {
    const r = rig({ objects, uids });
    const socket = await ready(r);
    expect(r.engine.authorTags().map((t) => t.uid)).toEqual([]);
    socket.broadcast(5, ops.setBoardOptions({ showAuthors: true }), 't1');
    await settle();
    // The top-right corner of the latest stroke's bounds (which take in the pen's width).
    expect(r.engine.authorTags().map((t) => [t.uid, t.name, t.x, t.y])).toEqual([
      ['s2', 'Minh', 543, 97],
      ['s1', 'Lan', 343, 397],
    ]);
    socket.broadcast(6, ops.setBoardOptions({ showAuthors: false }), 't1');
    socket.broadcast(7, ops.setPermission(['s1', 's2'], false), 't1');
    await settle();
    expect(r.engine.authorTags()).toEqual([]);
    socket.frame({ case: 'permChanged', value: { perm: { writers: ['s1', 's2'], stageUid: 's2', version: 9n }, canWrite: true } });
    await settle();
    expect(r.engine.authorTags().map((t) => t.uid)).toEqual(['s2']);
  });

  it('tags staff too on a group board, fades a tag from new ink, and gives review images full tags of the named owners', async () => {
    const r = rig({ group: true, viewer: 's3', isTeacher: false, objects, uids, names: { s1: 'Lan', s2: 'Minh' } });
    const socket = await ready(r);
    // Unknown owners are not the point here: every object came with its owner.
    expect(r.engine.authorTags().map((t) => t.uid).sort()).toEqual(['s1', 's2', 't1']);
    expect(r.engine.authorTags().every((t) => t.alpha === 0.35)).toBe(true);
    expect(r.engine.authorTagsFading()).toBe(false);
    socket.broadcast(5, ops.addObject('p1', stroke('b2', 900, 50)), 's2');
    await settle();
    expect(r.engine.authorTags().find((t) => t.uid === 's2')).toMatchObject({ x: 943, y: 47, alpha: 1 });
    expect(r.engine.authorTagsFading()).toBe(true);
    await vi.advanceTimersByTimeAsync(9000);
    expect(r.engine.authorTagsFading()).toBe(false);
    const review = await r.engine.staticAuthorTags('p1');
    expect(review.map((t) => [t.uid, t.alpha]).sort()).toEqual([
      ['s1', 1],
      ['s2', 1],
    ]);
  });
});

describe('group boards: who is writing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('lists members while their frames come, on any page, and names the pen tips of the page in view', async () => {
    const r = rig({ group: true, viewer: 's3', isTeacher: false, names: { s1: 'Lan' } });
    const socket = await ready(r);
    const seen: (readonly string[])[] = [];
    r.engine.inkWriters.subscribe(() => seen.push(r.engine.inkWriters.getSnapshot()));
    const frame = (uid: string, pageId: string, id: string, pts: number[]) =>
      socket.frame({ case: 'strokeProgress', value: { strokeId: id, pageId, uid, points: pts, type: ObjectType.STROKE, style: { color: 'red', size: 2 } } });
    frame('s1', 'p1', 'k1', [1000, 1000, 100, 0]);
    frame('s2', 'p2', 'k2', [500, 500]);
    frame('s1', 'p1', 'k1', [1200, 1000]);
    expect(r.engine.inkWriters.getSnapshot()).toEqual(['s1', 's2']);
    expect(seen).toEqual([['s1'], ['s1', 's2']]);
    // s2 writes on another page; a member without a known name gets no cursor.
    expect(r.engine.liveCursors()).toEqual([{ uid: 's1', x: 120, y: 100, color: 'red', stale: false, name: 'Lan' }]);
    await vi.advanceTimersByTimeAsync(2100);
    expect(r.engine.inkWriters.getSnapshot()).toEqual([]);
  });
});
