// Gesture scripts: pointer events in, the machine's state and the engine calls out. The engine
// here records the calls the input layer makes and answers them the way the board does for a
// writer on a loaded page; the board surface maps client pixels 1:1 to board units.
import { describe, expect, it } from 'vitest';
import type { EraseResult } from '../engine/types';
import type { Tool } from '../model/types';
import { FIT_VIEW } from '../view/fitWidth';
import { InputMachine } from './machine';
import type { InputCallbacks, InputEngine, PointerKind, PointerSample } from './types';

interface Setup {
  tool?: Tool;
  canWrite?: boolean;
  canLaser?: boolean;
  zoom?: number;
  typing?: boolean;
  erase?: EraseResult;
  select?: { id: string | null; drag: boolean; marquee: boolean };
  laserDown?: boolean;
  trace?: boolean;
}

function rig(setup: Setup = {}) {
  const calls: string[] = [];
  const st = { tool: setup.tool ?? 'pen', canWrite: setup.canWrite ?? true, selection: [] as string[] };
  const r1 = (v: number) => Math.round(v * 10) / 10;
  const log = (name: string, ...a: unknown[]) => calls.push([name, ...a.map((v) => (typeof v === 'number' ? r1(v) : v))].join(' '));
  let typing = setup.typing ?? false;
  const engine: InputEngine = {
    getState: () => st,
    canLaser: setup.canLaser ?? true,
    display: { ...FIT_VIEW, zoom: setup.zoom ?? 1 },
    unitsPerPx: 1,
    get typingOpen() {
      return typing;
    },
    finishText: () => {
      typing = false;
      log('finishText');
    },
    beginStroke: (x, y, p, finger, at) => (log('begin', x, y, p, finger ? 'finger' : '-', `grid=${at.grid}`), true),
    moveStrokeBatch: (xyt) => log('move', ...xyt),
    endStroke: () => log('end'),
    abortStroke: () => log('abort'),
    eraseAt: (x, y) => (log('erase', x, y), setup.erase ?? 'erased'),
    endErase: () => log('endErase'),
    laserDown: (x, y) => (log('laserDown', x, y), setup.laserDown ?? true),
    laserMove: (x, y) => log('laserMove', x, y),
    laserUp: () => log('laserUp'),
    pointerHover: (x, y) => log('hover', x, y),
    pointerLeave: () => log('leave'),
    tapText: (x, y) => (log('tapText', x, y), true),
    pressSelect: (x, y, tol) => (log('pressSelect', x, y, tol), setup.select ?? { id: null, drag: false, marquee: true }),
    dragSelect: (x, y) => log('dragSelect', x, y),
    releaseSelect: () => log('releaseSelect'),
    cancelGestures: () => log('cancelGestures'),
    panBy: (du, dv) => log('panBy', du * 100, dv * 100),
    pinch: (_start, a0, b0, a1, b1) => log('pinch', ...a0, ...b0, ...a1, ...b1),
    viewGestureEnd: () => log('gestureEnd'),
  };
  const cb: InputCallbacks = {
    toBoard: (x, y) => [x, y],
    toFrac: (x, y) => [x / 100, y / 100],
    boxSize: () => ({ w: 100, h: 100 }),
    onNotYours: () => log('notYours'),
    onReadonlyTap: () => log('readonly'),
    onSelect: (id) => log('onSelect', id ?? '-'),
    onFocus: () => {},
  };
  let clock = 0;
  const m = new InputMachine(engine, cb, { now: () => clock, capture: (id) => log('capture', id), ...(setup.trace ? { trace: true } : {}) });

  /**
   * One script step: "<kind> <type><id> x y [t=ms] [w=width] [p=pressure] [b=button] [nb] [np]".
   * kind: down, move, up, cancel, leave; type: m(ouse), p(en), t(ouch).
   */
  function step(line: string, extra: Partial<PointerSample> = {}) {
    const [kind, who, xs, ys, ...flags] = line.split(' ') as [string, string, string, string, ...string[]];
    const type: PointerKind = who[0] === 'p' ? 'pen' : who[0] === 't' ? 'touch' : 'mouse';
    const opt = (k: string) => flags.find((f) => f.startsWith(`${k}=`))?.slice(k.length + 1);
    const t = Number(opt('t') ?? clock);
    clock = t;
    const s: PointerSample = {
      id: Number(who.slice(1)),
      type,
      clientX: Number(xs),
      clientY: Number(ys),
      button: Number(opt('b') ?? 0),
      buttons: flags.includes('nb') ? 0 : 1,
      primary: !flags.includes('np'),
      width: Number(opt('w') ?? (type === 'touch' ? 20 : 1)),
      pressure: Number(opt('p') ?? 0.5),
      t,
      shift: false,
      alt: false,
      ...extra,
    };
    if (kind === 'down') m.down(s);
    else if (kind === 'move') m.move(s);
    else if (kind === 'up') m.up(s, false);
    else if (kind === 'cancel') m.up(s, true);
    else if (kind === 'leave') m.leave(s);
  }
  const run = (script: string[]) => {
    for (const line of script) step(line);
    return { state: m.state.kind, calls: calls.filter((c) => !c.startsWith('capture')) };
  };
  return { m, calls, step, run, engine };
}

describe('gesture machine', () => {
  it.each<[string, Setup, string[], string, string[]]>([
    // ---- drawing
    ['a pen stroke', {}, ['down p1 10 10 t=0 p=1', 'move p1 20 10 t=5', 'up p1 20 10 t=9'], 'idle', ['begin 10 10 1.3 - grid=0', 'move 20 10 5', 'end']],
    ['a cancelled stroke is still committed', {}, ['down p1 10 10', 'move p1 12 10', 'cancel p1 12 10'], 'idle', ['begin 10 10 1 - grid=0', 'move 12 10 0', 'end']],
    ['the highlighter and shapes draw like the pen', { tool: 'shape' }, ['down m1 5 5', 'move m1 50 50', 'up m1 50 50'], 'idle', ['begin 5 5 1 - grid=0', 'move 50 50 0', 'end']],
    ['absurd coordinates stay on the board', {}, ['down p1 -50 99999', 'move p1 1e30 -1e30', 'move p1 NaN 4', 'up p1 0 0'], 'idle', ['begin 0 900 1 - grid=0', 'move 1600 0 0', 'end']],
    // ---- mouse buttons and lost releases
    ['a right click is not ours', {}, ['down m1 10 10 b=2'], 'idle', []],
    ['the middle button pans with any tool', {}, ['down m1 10 10 b=1', 'move m1 20 15', 'up m1 20 15'], 'idle', ['panBy 10 5', 'gestureEnd']],
    ['a mouse move without buttons ends the drag as a release', {}, ['down m1 10 10', 'move m1 30 10 nb', 'move m1 40 10'], 'idle', ['begin 10 10 1 - grid=0', 'end', 'hover 40 10']],
    ['a new press finishes a drag whose release was lost', {}, ['down p1 10 10', 'down p2 50 50'], 'drawing', ['begin 10 10 1 - grid=0', 'end', 'begin 50 50 1 - grid=0']],
    // ---- palms and fingers
    ['a touch within 1.5 s of the pen draws nothing', {}, ['down p1 10 10 t=0', 'up p1 10 10 t=100', 'down t2 50 50 t=1500', 'move t2 60 50 t=1510', 'up t2 60 50 t=1520'], 'idle', ['begin 10 10 1 - grid=0', 'end']],
    ['a pen move keeps the palm grace going', {}, ['down p1 10 10 t=0', 'move p1 20 10 t=1000', 'down t2 50 50 t=2400'], 'drawing', ['begin 10 10 1 - grid=0', 'move 20 10 1000']],
    ['a finger after the grace draws', {}, ['down p1 10 10 t=0', 'up p1 10 10 t=0', 'down t2 50 50 t=1501'], 'drawing', ['begin 10 10 1 - grid=0', 'end', 'begin 50 50 1 finger grid=0']],
    ['a contact 61 px wide is a palm', {}, ['down t1 10 10 w=61', 'move t1 20 10', 'up t1 20 10'], 'idle', []],
    ['a contact 60 px wide is a finger', {}, ['down t1 10 10 w=60'], 'drawing', ['begin 10 10 1 finger grid=0']],
    ['a touch that is not the primary pointer', {}, ['down t1 10 10 np'], 'idle', []],
    // ---- pinch window
    ['a second finger at 100 ms turns the stroke into a pinch', {}, ['down t1 10 10 t=0', 'move t1 12 10 t=50', 'down t2 30 10 t=100', 'move t2 40 10 t=110', 'up t1 12 10 t=200', 'move t2 50 10 t=210', 'up t2 50 10 t=220'], 'idle', ['begin 10 10 1 finger grid=0', 'move 12 10 50', 'abort', 'pinch 0.1 0.1 0.3 0.1 0.1 0.1 0.4 0.1', 'gestureEnd']],
    ['a second finger at 130 ms is ignored and the stroke goes on', {}, ['down t1 10 10 t=0', 'down t2 30 10 t=130', 'move t2 40 10 t=140', 'move t1 15 10 t=150', 'up t1 15 10 t=160'], 'idle', ['begin 10 10 1 finger grid=0', 'move 15 10 150', 'end']],
    ['two fingers without a drag pinch', { tool: 'text' }, ['down t1 10 10', 'down t2 30 30', 'move t2 40 30'], 'pinching', ['tapText 10 10', 'pinch 0.1 0.1 0.3 0.3 0.1 0.1 0.4 0.3']],
    ['a finger while the pen writes is a palm', {}, ['down t1 10 10 t=0 w=5', 'up t1 10 10 t=0', 'down p5 60 60 t=2000', 'move p5 61 60 t=3900', 'down t2 30 30 t=4000'], 'drawing', ['begin 10 10 1 finger grid=0', 'end', 'begin 60 60 1 - grid=0', 'move 61 60 3900']],
    ['a young pan becomes a pinch', { tool: 'hand' }, ['down t1 10 10 t=0', 'down t2 30 10 t=50', 'move t1 5 10 t=60'], 'pinching', ['gestureEnd', 'pinch 0.1 0.1 0.3 0.1 0.1 0.1 0.3 0.1']],
    ['an old pan becomes a pinch too', { tool: 'hand' }, ['down t1 10 10 t=0', 'down t2 30 10 t=500'], 'pinching', ['gestureEnd']],
    ['a third finger during a pinch is ignored until it lifts', {}, ['down t1 10 10 t=0', 'down t2 30 10 t=10', 'down t3 50 50 t=20', 'move t3 60 60 t=30', 'up t3 60 60 t=40'], 'pinching', ['begin 10 10 1 finger grid=0', 'abort']],
    ['the young marquee is cancelled by a second finger', { tool: 'select' }, ['down t1 10 10 t=0', 'down t2 30 10 t=60'], 'pinching', ['pressSelect 10 10 22', 'onSelect -', 'cancelGestures']],
    // ---- finger hold: an old drag keeps going
    ['a hand resting during an old erase is ignored', { tool: 'eraser' }, ['down t1 10 10 t=0', 'down t2 30 10 t=300', 'move t1 12 10 t=310', 'up t1 12 10 t=320'], 'idle', ['erase 10 10', 'erase 12 10', 'endErase']],
    // ---- tools
    ['the eraser tells "not yours" once per drag', { tool: 'eraser', erase: 'notYours' }, ['down m1 10 10', 'move m1 11 10', 'move m1 12 10', 'up m1 12 10'], 'idle', ['erase 10 10', 'notYours', 'erase 11 10', 'erase 12 10', 'endErase']],
    ['the laser trails while dragged', { tool: 'laser' }, ['down m1 10 10', 'move m1 20 20', 'up m1 20 20'], 'idle', ['laserDown 10 10', 'laserMove 20 20', 'laserUp']],
    ['a laser double tap starts no drag', { tool: 'laser', laserDown: false }, ['down m1 10 10', 'move m1 20 20'], 'idle', ['laserDown 10 10', 'hover 20 20']],
    ['the laser works for a reader who may use it', { tool: 'laser', canWrite: false }, ['down m1 10 10'], 'laser', ['laserDown 10 10']],
    ['a select drag is released', { tool: 'select', select: { id: 'a', drag: true, marquee: false } }, ['down p1 10 10', 'move p1 20 10', 'up p1 20 10'], 'idle', ['pressSelect 10 10 10', 'onSelect a', 'dragSelect 20 10', 'releaseSelect']],
    ['a cancelled select drag is thrown away', { tool: 'select', select: { id: 'a', drag: true, marquee: false } }, ['down p1 10 10', 'cancel p1 20 10'], 'idle', ['pressSelect 10 10 10', 'onSelect a', 'cancelGestures']],
    ['a select press on nothing starts no drag without a marquee', { tool: 'select', select: { id: null, drag: false, marquee: false } }, ['down m1 10 10'], 'idle', ['pressSelect 10 10 10', 'onSelect -']],
    ['text opens a box without a drag', { tool: 'text' }, ['down m1 10 10'], 'idle', ['tapText 10 10']],
    ['a press with a box open commits it and opens the next', { tool: 'text', typing: true }, ['down m1 10 10'], 'idle', ['finishText', 'tapText 10 10']],
    ['a press with a box open and the pen only commits it', { typing: true }, ['down m1 10 10'], 'idle', ['finishText']],
    ['the image tool does nothing', { tool: 'image' }, ['down m1 10 10'], 'idle', []],
    // ---- read-only boards
    ['a reader tap says so', { canWrite: false }, ['down t1 10 10'], 'idle', ['readonly']],
    ['a reader pans a zoomed view', { canWrite: false, zoom: 2 }, ['down m1 10 10', 'move m1 20 10', 'up m1 20 10'], 'idle', ['panBy 10 0', 'gestureEnd']],
    // ---- hover
    ['a hovering pen shows the pointer; leaving hides it', {}, ['move p1 30 40', 'leave p1 30 40'], 'idle', ['hover 30 40', 'leave']],
    ['a hovering finger does nothing', {}, ['move t1 30 40'], 'idle', []],
  ])('%s', (_name, setup, script, state, calls) => {
    const out = rig(setup).run(script);
    expect(out.calls).toEqual(calls);
    expect(out.state).toBe(state);
  });

  it('captures the pointer of every drag it starts', () => {
    const r = rig();
    r.run(['down p7 10 10']);
    expect(r.calls).toContain('capture 7');
  });

  it('hands all coalesced samples of a move to the engine in one call, each with its time', () => {
    const r = rig();
    r.step('down p1 10 10 t=0');
    r.step('move p1 13 10 t=12', { coalesced: [11, 12, 13].map((x, i) => ({ clientX: x, clientY: 10, t: 4 * (i + 1) })) });
    expect(r.calls.filter((c) => c.startsWith('move'))).toEqual(['move 11 10 4 12 10 8 13 10 12']);
  });

  it('takes 10,000 coalesced samples of one event in one call, dropping those that are no number', () => {
    const r = rig();
    r.step('down p1 10 10 t=0');
    const many = Array.from({ length: 10_000 }, (_, i) => ({ clientX: i % 7 === 0 ? Number.NaN : i, clientY: -5, t: i / 100 }));
    r.step('move p1 0 0 t=100', { coalesced: many });
    const moves = r.calls.filter((c) => c.startsWith('move'));
    expect(moves).toHaveLength(1);
    const nums = (moves[0] as string).split(' ').slice(1).map(Number);
    expect(nums.length).toBe(3 * many.filter((c) => !Number.isNaN(c.clientX)).length);
    for (let i = 0; i < nums.length; i += 3) {
      expect(nums[i]).toBeLessThanOrEqual(1600);
      expect(nums[i + 1]).toBe(0);
    }
  });

  it('times samples by the handling clock when the event clock is another one', () => {
    const r = rig();
    r.step('down p1 10 10 t=1000');
    r.step('move p1 20 10 t=1010', { t: 1_700_000_000_000 });
    expect(r.calls).toContain('move 20 10 1010');
  });

  it('gives the mouse grid step to strokes once eight whole-pixel positions were seen', () => {
    const r = rig();
    for (let i = 0; i < 7; i++) r.step(`move m1 ${10 + i} 10 nb`);
    r.step('down m1 20 10');
    r.step('up m1 20 10');
    r.step('down m1 20.5 10');
    expect(r.calls.filter((c) => c.startsWith('begin'))).toEqual(['begin 20 10 1 - grid=1', 'begin 20.5 10 1 - grid=0']);
  });

  it('keeps the raw trace of a completed mouse stroke when tracing', () => {
    const r = rig({ trace: true });
    r.run(['down m1 10 10 t=0', 'move m1 11 10 t=5', 'up m1 11 10 t=9', 'down m1 10 10 t=20', 'cancel m1 10 10 t=25', 'down p2 5 5 t=30', 'up p2 5 5 t=31']);
    expect(r.m.traces).toHaveLength(1);
    expect(r.m.traces[0]).toMatchObject({ type: 'mouse', grid: 0, events: [10, 10, 0, 11, 10, 5] });
  });

  it('lets the other pinch finger draw nothing until it lifts, then draws again', () => {
    const r = rig();
    r.run(['down t1 10 10 t=0', 'down t2 30 10 t=10', 'up t1 10 10 t=50', 'move t2 35 10 t=60']);
    expect(r.calls.filter((c) => c.startsWith('move') || c.startsWith('begin'))).toEqual(['begin 10 10 1 finger grid=0']);
    expect(r.m.state.kind).toBe('idle');
    r.run(['up t2 35 10 t=80', 'down t3 50 50 t=90']);
    expect(r.m.state.kind).toBe('drawing');
  });
});
