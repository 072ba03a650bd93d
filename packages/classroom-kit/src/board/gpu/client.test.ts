import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '../../logic/timers';
import type { BObject, PageState } from '../model/types';
import { newPage } from '../model/types';
import { BOARD_INKS, CHALK_INKS } from '../render/palette';
import { ObjectType } from '../wire';
import { boardRenderFlag, webKitEngine } from './client';
import { backgroundKey, PageDiff } from './diff';
import { FrameFlow } from './flow';
import { lookOf } from './objects';
import { FIRST_DRAW_MS, INFLIGHT_MAX_MS, KIND, kindOf, mergeFrames, rgba8, transferables, type FrameMsg, type GpuObject } from './protocol';

function stroke(id: string, z: string, x = 10): BObject {
  return { id, type: ObjectType.STROKE, groupId: '', zKey: z, props: { points: [x, 10, x + 50, 40], color: 'blue', size: 4 } };
}

function pageOf(...objects: BObject[]): PageState {
  const p = newPage();
  for (const o of objects) p.objects.set(o.id, o);
  return p;
}

const light = lookOf(undefined, BOARD_INKS, CHALK_INKS);

describe('page diffs by object identity', () => {
  it('sends a new page whole in z order, then only what changed, with removals and the full order', () => {
    const d = new PageDiff();
    const a = stroke('a', 'k2');
    const b = stroke('b', 'k1');
    const first = d.page('p1', pageOf(a, b), light, null)!;
    expect(first.reset).toBe(true);
    expect(first.ups.map((o) => o.h)).toEqual([...first.order]);
    expect([...first.order]).toEqual([d.handles.known('b'), d.handles.known('a')]);

    // Nothing changed: nothing to send.
    expect(d.page('p1', pageOf(a, b), light, null)).toBeNull();

    // The engine replaces a changed object; a removed one is reported by handle.
    const a2 = { ...a, props: { ...a.props, color: 'red' } };
    const c = stroke('c', 'k3');
    const hb = d.handles.known('b')!;
    const next = d.page('p1', pageOf(a2, c), light, null)!;
    expect(next.reset).toBe(false);
    expect(next.ups.map((o) => o.h).sort()).toEqual([d.handles.known('a'), d.handles.known('c')].sort());
    expect(next.dels).toEqual([hb]);
    expect(next.order.length).toBe(2);
  });

  it('resets on a page change with new handle numbers that keep increasing', () => {
    const d = new PageDiff();
    d.page('p1', pageOf(stroke('a', 'k1'), stroke('b', 'k2')), light, null);
    const before = d.handles.known('b')!;
    const other = d.page('p2', pageOf(stroke('a', 'k1')), light, null)!;
    expect(other.reset).toBe(true);
    expect(other.dels).toEqual([]);
    expect(other.ups[0]!.h).toBeGreaterThan(before);
  });

  it('sends every object again when the page turns to chalk, with chalk colours and normal highlighter blending', () => {
    const d = new PageDiff();
    const hl: BObject = { id: 'h', type: ObjectType.HIGHLIGHT, groupId: '', zKey: 'k2', props: { points: [0, 0, 100, 0], color: 'yellow' } };
    const ink: BObject = { ...stroke('s', 'k1'), props: { points: [0, 0, 9, 9], color: 'black' } };
    const p = pageOf(ink, hl);
    const lightUps = d.page('p', p, light, null)!.ups;
    expect(lightUps.find((o) => o.type === ObjectType.HIGHLIGHT)!.over).toBeUndefined();
    p.background = 'chalk_black';
    const chalk = d.page('p', p, lookOf(p.background, BOARD_INKS, CHALK_INKS), null)!;
    expect(chalk.reset).toBe(false);
    const again = new Map(chalk.ups.map((o) => [o.type, o]));
    expect(again.get(ObjectType.STROKE)!.css).toBe('#F4F4EE');
    expect(again.get(ObjectType.HIGHLIGHT)!.over).toBe(true);
    expect(kindOf(again.get(ObjectType.HIGHLIGHT)!)).toBe(KIND.highlightOver);
  });

  it('reports a background change once and draws patterns other than dots as a ruled image of the board width', () => {
    expect(backgroundKey({ background: 'dots' }, 1)).toBeNull();
    expect(backgroundKey({ background: 'plain' }, 1)).toBeNull();
    expect(backgroundKey({ bg: 'asset-1', background: 'oli' }, 1)).toBe('asset-1');
    expect(backgroundKey({ background: 'oli' }, 0.5)).toBe('ruled:oli@800');
    expect(backgroundKey({ background: 'chalk_green_lines' }, 0.1)).toBe('ruled:chalk_green_lines@320');
    expect(backgroundKey({ background: 'grid' }, 4)).toBe('ruled:grid@4096');
    const d = new PageDiff();
    const p = pageOf(stroke('a', 'k1'));
    expect(d.page('p', p, light, 'ruled:oli@800')!.bg).toBe('ruled:oli@800');
    expect(d.page('p', p, light, 'ruled:oli@800')).toBeNull();
    expect(d.page('p', p, light, null)!.bg).toBeNull();
  });
});

describe('objects for the worker', () => {
  it.each([
    [ObjectType.STROKE, {}, KIND.pen],
    [ObjectType.STROKE, { ink: new Uint8Array([1, 2]) }, KIND.ink],
    [ObjectType.HIGHLIGHT, {}, KIND.highlight],
    [ObjectType.HIGHLIGHT, { over: true }, KIND.highlightOver],
    [ObjectType.LINE, {}, KIND.line],
    [ObjectType.ARROW, {}, KIND.arrow],
    [ObjectType.RECT, {}, KIND.rect],
    [ObjectType.ELLIPSE, {}, KIND.ellipse],
    [ObjectType.POLYGON, {}, KIND.polygon],
    [ObjectType.TEXT, {}, null],
    [ObjectType.IMAGE, {}, null],
  ])('type %i %o has mesh kind %s', (type, extra, kind) => {
    expect(kindOf({ type, ...extra })).toBe(kind);
  });

  it.each([
    ['#1C1939', 1, 0xff39191c],
    ['#FFD400', 0.35, ((Math.round(0.35 * 255) << 24) | 0x00d4ff) >>> 0],
    ['rgba(201,204,209,0.5)', 1, ((128 << 24) | (209 << 16) | (204 << 8) | 201) >>> 0],
    ['not a colour', 1, 0xff000000],
  ])('%s at opacity %d is RGBA8 %i with red in the low byte', (css, alpha, want) => {
    expect(rgba8(css, alpha)).toBe(want);
  });

  it('copies ink bytes and transfers fresh point arrays, never the document own', () => {
    const ink = new Uint8Array([7, 7, 7]);
    const o: BObject = { id: 's', type: ObjectType.STROKE, groupId: '', zKey: 'k', props: { points: [0, 0, 5, 5], brush: 2, ink, color: 'red', trace: true } };
    const up = new PageDiff().page('p', pageOf(o), light, null)!.ups[0]!;
    expect(up.ink).toEqual(ink);
    expect(up.ink).not.toBe(ink);
    expect(up.color >>> 24).toBe(Math.round(0.3 * 255));
    const frame: FrameMsg = { t: 'frame', seq: 1, page: { reset: true, ups: [up], dels: [], order: new Uint32Array([up.h]) } };
    const list = transferables(frame);
    expect(list).toContain(up.pts.buffer);
    expect(list).toContain(up.ink!.buffer);
    expect(list).not.toContain(ink.buffer);
  });
});

describe('merging changes into a waiting frame', () => {
  const obj = (h: number): GpuObject => ({ h, type: ObjectType.STROKE, color: 0, css: '#000', size: 4, pts: new Float32Array(4), box: null, rot: 0 });
  const page = (reset: boolean, ups: number[], dels: number[], bg?: string | null) => ({ reset, ups: ups.map(obj), dels, order: new Uint32Array(ups), ...(bg !== undefined ? { bg } : {}) });

  it('keeps the newest settings, cancels additions that were removed meanwhile and lets a reset replace everything', () => {
    const a: FrameMsg = { t: 'frame', seq: 0, view: { x: 1, y: 1, zoom: 1 }, page: page(false, [1, 2], [9], 'k1') };
    const b: FrameMsg = { t: 'frame', seq: 0, view: { x: 2, y: 2, zoom: 2 }, page: page(false, [3], [2]) };
    const m = mergeFrames(a, b);
    expect(m.view).toEqual({ x: 2, y: 2, zoom: 2 });
    expect(m.page!.ups.map((o) => o.h)).toEqual([1, 3]);
    expect(m.page!.dels).toEqual([9, 2]);
    expect(m.page!.bg).toBe('k1');
    const r = mergeFrames(m, { t: 'frame', seq: 0, page: page(true, [5], []) });
    expect(r.page!.reset).toBe(true);
    expect(r.page!.ups.map((o) => o.h)).toEqual([5]);
    expect(r.view).toEqual({ x: 2, y: 2, zoom: 2 });
    // After a pending reset, removals have nothing older to remove.
    const after = mergeFrames(r, { t: 'frame', seq: 0, page: page(false, [6], [5]) });
    expect(after.page).toMatchObject({ reset: true, dels: [] });
    expect(after.page!.ups.map((o) => o.h)).toEqual([6]);
  });

  it('replaces a changed object with its newer version and keeps a newer image for the same asset', () => {
    const a: FrameMsg = { t: 'frame', seq: 0, page: page(false, [1, 2], []), images: [{ assetId: 'x', bitmap: null }] };
    const b: FrameMsg = { t: 'frame', seq: 0, page: page(false, [1], []), images: [{ assetId: 'y', bitmap: null }, { assetId: 'x', bitmap: null }] };
    const m = mergeFrames(a, b);
    expect(m.page!.ups.map((o) => o.h)).toEqual([2, 1]);
    expect(m.page!.ups[1]).toBe(b.page!.ups[0]);
    expect(m.images!.map((i) => i.assetId)).toEqual(['y', 'x']);
  });
});

describe('flow control', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function flow() {
    const sent: FrameMsg[] = [];
    const late: number[] = [];
    const f = new FrameFlow(realTimers, { send: (m) => sent.push(m), late: (ms) => late.push(ms) });
    return { f, sent, late };
  }

  it('keeps one frame in flight and merges later changes until it is drawn', () => {
    const { f, sent } = flow();
    f.add({ view: { x: 0, y: 0, zoom: 1 } });
    f.flush();
    expect(sent.map((s) => s.seq)).toEqual([1]);
    f.add({ view: { x: 5, y: 0, zoom: 1 } });
    f.flush();
    f.add({ view: { x: 9, y: 0, zoom: 2 } });
    f.flush();
    expect(sent).toHaveLength(1);
    f.drawn(1);
    expect(sent.map((s) => [s.seq, s.view])).toEqual([
      [1, { x: 0, y: 0, zoom: 1 }],
      [2, { x: 9, y: 0, zoom: 2 }],
    ]);
    // Drawn with nothing waiting: the next flush goes at once.
    f.drawn(2);
    f.add({ view: { x: 1, y: 1, zoom: 1 } });
    f.flush();
    expect(sent).toHaveLength(3);
  });

  it('sends anyway when a frame stays unacknowledged for INFLIGHT_MAX_MS', () => {
    const { f, sent } = flow();
    f.add({ skip: new Uint32Array(0) });
    f.flush();
    vi.advanceTimersByTime(1000);
    f.add({ view: { x: 1, y: 1, zoom: 1 } });
    f.flush();
    vi.advanceTimersByTime(INFLIGHT_MAX_MS - 1000 - 1);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sent).toHaveLength(2);
    // A late acknowledgement of the first frame does not release the second one's place.
    f.add({ view: { x: 2, y: 2, zoom: 1 } });
    f.drawn(1);
    f.flush();
    expect(sent).toHaveLength(2);
  });

  it('gives up when the first frame after ready is not drawn within FIRST_DRAW_MS, and not once it was', () => {
    const { f, late } = flow();
    f.ready();
    vi.advanceTimersByTime(FIRST_DRAW_MS - 1);
    expect(late).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(late).toEqual([FIRST_DRAW_MS]);

    const ok = flow();
    ok.f.ready();
    ok.f.add({ view: { x: 0, y: 0, zoom: 1 } });
    ok.f.flush();
    expect(ok.f.drawn(1)).toBe(true);
    expect(ok.f.drawn(1)).toBe(false);
    vi.advanceTimersByTime(2 * FIRST_DRAW_MS);
    expect(ok.late).toEqual([]);
  });

  it('does nothing after stop', () => {
    const { f, sent, late } = flow();
    f.ready();
    f.add({ view: { x: 0, y: 0, zoom: 1 } });
    f.stop();
    f.flush();
    vi.advanceTimersByTime(10 * INFLIGHT_MAX_MS);
    expect([sent, late]).toEqual([[], []]);
  });
});

describe('renderer choice', () => {
  const store = () => {
    const m = new Map<string, string>();
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
  };

  it('takes the query parameter, stores it, and reads the stored choice later; gpu by default', () => {
    const s = store();
    expect(boardRenderFlag(s, new URLSearchParams(''))).toBe('gpu');
    expect(boardRenderFlag(s, new URLSearchParams('boardRender=2d'))).toBe('2d');
    expect(s.m.get('norvanta.boardRender')).toBe('2d');
    expect(boardRenderFlag(s, new URLSearchParams(''))).toBe('2d');
    expect(boardRenderFlag(s, new URLSearchParams('boardRender=gl'))).toBe('gl');
    expect(boardRenderFlag(s, new URLSearchParams('boardRender=nonsense'))).toBe('gpu');
    expect(boardRenderFlag(null, new URLSearchParams('boardRender=gl'))).toBe('gl');
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chromium/120.0 Safari/537.36', false],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', false],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148', true],
  ])('%s is a WebKit engine: %s', (ua, want) => {
    expect(webKitEngine(ua)).toBe(want);
  });
});
