import { beforeAll, describe, expect, it } from 'vitest';
import type { Timers } from '../../logic/timers';
import { loadBoardCore, type CoreRuntime } from '../core/load';
import { BoardView, type ViewHost, type ViewRole, type WireView } from './boardView';
import type { CoreView } from './fitWidth';

let runtime: CoreRuntime;
beforeAll(async () => {
  runtime = (await loadBoardCore()) as CoreRuntime;
  expect(runtime).not.toBeNull();
});

/** A manual clock: timeouts and animation frames run only when the test moves time on. */
class Clock implements Timers {
  t = 1000;
  private seq = 0;
  private timeouts = new Map<number, { at: number; run: () => void }>();
  private frameQueue: (() => void)[] = [];
  now = () => this.t;
  setTimeout = (run: () => void, ms: number) => {
    const id = ++this.seq;
    this.timeouts.set(id, { at: this.t + ms, run });
    return id;
  };
  clearTimeout = (h: unknown) => {
    this.timeouts.delete(h as number);
  };
  frames = (run: () => void) => {
    this.frameQueue.push(run);
    return () => {
      this.frameQueue = this.frameQueue.filter((r) => r !== run);
    };
  };
  /** Moves time on: animation frames every 16 ms, timeouts at their own time, in time order. */
  advance(ms: number): void {
    const end = this.t + ms;
    let nextFrame = this.t + 16;
    for (;;) {
      const due = [...this.timeouts].sort((a, b) => a[1].at - b[1].at)[0];
      const at = Math.min(due ? due[1].at : Infinity, nextFrame);
      if (at > end) break;
      this.t = Math.max(this.t, at);
      if (due && due[1].at === at) {
        this.timeouts.delete(due[0]);
        due[1].run();
        continue;
      }
      nextFrame += 16;
      const frames = this.frameQueue;
      this.frameQueue = [];
      for (const f of frames) f();
    }
    this.t = end;
  }
}

interface Rig {
  view: BoardView;
  clock: Clock;
  live: WireView[];
  commits: WireView[];
  hints: number;
}

function rig(role: ViewRole, stored: WireView | null = null): Rig {
  const clock = new Clock();
  const r: Rig = { view: null as unknown as BoardView, clock, live: [], commits: [], hints: 0 };
  const host: ViewHost = {
    now: () => clock.t,
    wall: () => 1_700_000_000_000 + clock.t,
    pageId: () => 'p1',
    sendLive: (_p, v) => void r.live.push(v),
    sendCommit: (_p, v) => {
      r.commits.push(v);
      return true;
    },
    changed: () => {},
    lockedHint: () => void (r.hints += 1),
  };
  r.view = new BoardView(host, clock, clock.frames);
  r.view.setRole(role);
  r.view.attach(runtime, stored);
  return r;
}

const close = (a: CoreView, b: CoreView) => {
  expect(a.x).toBeCloseTo(b.x, 6);
  expect(a.y).toBeCloseTo(b.y, 6);
  expect(a.zoom).toBeCloseTo(b.zoom, 6);
};

describe('gestures', () => {
  it('zooming in about the frame centre from the top-left, then a pan that would leave the page', () => {
    const { view } = rig('solo');
    expect(view.input({ kind: 'zoomAt', u: 0.5, v: 0.5, factor: 2 })).toBe('applied');
    close(view.display, { x: 400, y: 225, zoom: 2 });
    view.input({ kind: 'pan', du: 0.6, dv: 0 });
    close(view.display, { x: 0, y: 225, zoom: 2 });
  });

  it.each([
    [1.3, 1, 1.5],
    [1.3, -1, 1.25],
    [1.25, 1, 1.5],
    [4, 1, 4],
    [1, -1, 1],
  ])('a zoom step from %d in direction %d goes to %d', (from, dir, to) => {
    const { view } = rig('solo');
    view.input({ kind: 'set', view: { x: 0, y: 0, zoom: from } });
    view.input({ kind: 'step', dir, u: 0, v: 0 });
    expect(view.display.zoom).toBeCloseTo(to, 9);
  });

  it('a pinch whose fingers start on the same spot keeps the zoom and follows the midpoint', () => {
    const { view } = rig('solo');
    const start = { x: 400, y: 225, zoom: 2 };
    view.input({ kind: 'set', view: start });
    view.input({ kind: 'pinch', start, a0: [0.5, 0.5], b0: [0.5, 0.5], a1: [0.4, 0.5], b1: [0.4, 0.5] });
    close(view.display, { x: 400 + (0.1 * 1600) / 2, y: 225, zoom: 2 });
  });

  it('without a core nothing zooms: the fit view stays', () => {
    const clock = new Clock();
    const v = new BoardView({ now: clock.now, wall: clock.now, pageId: () => 'p', sendLive: () => {}, sendCommit: () => true, changed: () => {}, lockedHint: () => {} }, clock, clock.frames);
    expect(v.input({ kind: 'zoomAt', u: 0.5, v: 0.5, factor: 2 })).toBeNull();
    expect(v.display).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(v.ready).toBe(false);
  });
});

describe('a controller sends its view', () => {
  it('a steady one-second drag sends at most 20 live views, then one commit 250 ms after the hand stops', () => {
    const r = rig('controller');
    r.view.input({ kind: 'set', view: { x: 0, y: 0, zoom: 2 } });
    r.view.gestureEnd();
    r.clock.advance(400);
    r.live.length = 0;
    r.commits.length = 0;
    for (let t = 0; t < 1000; t += 16) {
      r.view.input({ kind: 'pan', du: -0.002, dv: 0 });
      r.clock.advance(16);
    }
    // At most one live view per 50 ms; with 16 ms moves and ticks at least 16 ms apart that is 16 to 20.
    expect(r.live.length).toBeGreaterThanOrEqual(15);
    expect(r.live.length).toBeLessThanOrEqual(20);
    expect(r.commits).toHaveLength(0);
    // The last move was 16 ms ago: the commit comes 250 ms after it, within one tick.
    r.clock.advance(220);
    expect(r.commits).toHaveLength(0);
    r.clock.advance(30);
    expect(r.commits).toHaveLength(1);
    expect(r.commits[0]).toEqual(r.live.at(-1) ?? r.commits[0]);
    r.clock.advance(1000);
    expect(r.commits).toHaveLength(1);
  });

  it('a drag that ends where it began commits nothing; the end of a gesture commits at once', () => {
    const r = rig('controller', { x: 4000, y: 2250, zoom: 2000 });
    r.view.input({ kind: 'pan', du: 0.1, dv: 0 });
    r.clock.advance(60);
    r.view.input({ kind: 'pan', du: -0.1, dv: 0 });
    r.view.gestureEnd();
    r.clock.advance(500);
    expect(r.commits).toHaveLength(0);
    r.view.input({ kind: 'pan', du: 0.1, dv: 0 });
    r.view.gestureEnd();
    expect(r.commits).toHaveLength(1);
    expect(r.commits[0]).toEqual({ x: 3200, y: 2250, zoom: 2000 });
  });
});

describe('a follower follows', () => {
  it('glides to the class view over frames, smoothed, and arrives exactly', () => {
    const r = rig('follower');
    expect(r.view.remote({ x: 4000, y: 2250, zoom: 2000 }, 'teacher', 5000, true)).toBe(true);
    r.clock.advance(16);
    const early = r.view.display;
    expect(early.zoom).toBeGreaterThan(1);
    expect(early.zoom).toBeLessThan(2);
    r.clock.advance(1000);
    close(r.view.display, { x: 400, y: 225, zoom: 2 });
  });

  it('a view that arrives while the pen is down waits until it lifts', () => {
    const r = rig('follower');
    r.view.hold(true);
    r.view.remote({ x: 4000, y: 2250, zoom: 2000 }, 'teacher', 5000, true);
    r.clock.advance(500);
    expect(r.view.display.zoom).toBe(1);
    r.view.hold(false);
    r.clock.advance(1000);
    close(r.view.display, { x: 400, y: 225, zoom: 2 });
  });

  it('a free follower keeps its own view and is only told the teacher is away; back returns it', () => {
    const r = rig('follower');
    expect(r.view.input({ kind: 'zoomAt', u: 0, v: 0, factor: 3 })).toBe('applied');
    expect(r.view.snapshot.mode).toBe('free');
    r.view.remote({ x: 8000, y: 4500, zoom: 2000 }, 'teacher', 5000, true);
    r.clock.advance(300);
    expect(r.view.display.zoom).toBeCloseTo(3, 9);
    expect(r.view.snapshot.away).toBe(true);
    r.view.back();
    r.clock.advance(1000);
    close(r.view.display, { x: 800, y: 450, zoom: 2 });
    expect(r.view.snapshot).toMatchObject({ mode: 'follow', away: false });
  });

  it('a locked follower cannot move; the hint is shown once within 5 s', () => {
    const r = rig('follower');
    r.view.lock(true);
    expect(r.view.input({ kind: 'pan', du: 0.1, dv: 0 })).toBe('locked');
    r.clock.advance(4000);
    expect(r.view.input({ kind: 'zoomAt', u: 0.5, v: 0.5, factor: 2 })).toBe('locked');
    expect(r.hints).toBe(1);
    r.clock.advance(1100);
    r.view.input({ kind: 'pan', du: 0.1, dv: 0 });
    expect(r.hints).toBe(2);
    expect(r.view.display).toEqual({ x: 0, y: 0, zoom: 1 });
  });

  it('a view stamped 2 s older than the newest from its sender is ignored; a second one soon after is a restarted clock', () => {
    const r = rig('follower');
    r.view.remote({ x: 1000, y: 0, zoom: 2000 }, 'teacher', 10_000, false);
    r.clock.advance(1000);
    expect(r.view.remote({ x: 2000, y: 0, zoom: 2000 }, 'teacher', 8000, false)).toBe(false);
    r.clock.advance(100);
    expect(r.view.remote({ x: 3000, y: 0, zoom: 2000 }, 'teacher', 8100, false)).toBe(true);
  });
});
