import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadBoardCore, type CoreRuntime } from '../core/load';
import { ops } from '../model/opBuilders';
import { NO_PERM, type BoardInit } from '../model/types';
import { settle, syncHarness } from '../sync/testing/syncHarness';
import { BoardEngine } from './boardEngine';

let runtime: CoreRuntime;
beforeAll(async () => {
  runtime = (await loadBoardCore()) as CoreRuntime;
});
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const INIT: BoardInit = {
  id: 'b1',
  pages: [
    { id: 'p1', idx: 0, deleted: false },
    { id: 'p2', idx: 1, deleted: false },
  ],
  serverNow: 0,
  currentPageId: 'p1',
  perm: NO_PERM,
  closed: false,
};

async function rig(isTeacher: boolean) {
  const h = syncHarness();
  const notices: string[] = [];
  const engine = new BoardEngine({
    sync: h.sync,
    viewer: { id: isTeacher ? 't1' : 's1', isTeacher },
    initial: INIT,
    viewCore: runtime,
    frames: (run) => {
      const t = setTimeout(run, 16);
      return () => clearTimeout(t);
    },
    onNotice: (n) => notices.push(n.key),
  });
  engine.bind();
  const socket = await h.connect();
  await settle();
  return { engine, socket, notices };
}

describe('the class view in the engine', () => {
  it('a teacher’s zoom step is drawn at once and committed as a SetView for the page in view', async () => {
    const { engine, socket } = await rig(true);
    expect(engine.getState().viewUi).toMatchObject({ ready: true, role: 'controller', percent: 100 });
    engine.zoomStep(1, 0, 0);
    expect(engine.display).toEqual({ x: 0, y: 0, zoom: 1.25 });
    expect(engine.getState().viewUi).toMatchObject({ zoomed: true, percent: 125 });
    expect(engine.getState().visible).toEqual({ x: 0, y: 0, w: 1280, h: 720 });
    await vi.advanceTimersByTimeAsync(50);
    const setViews = socket.ops().filter((op) => op.kind.case === 'setView');
    expect(setViews).toHaveLength(1);
    expect(setViews[0]?.pageId).toBe('p1');
    expect(setViews[0]?.kind.value).toMatchObject({ view: { x: 0, y: 0, zoom: 1250 } });
  });

  it('a student follows the teacher’s live views of the page in view, smoothed, and ignores other pages', async () => {
    const { engine, socket } = await rig(false);
    expect(engine.getState().viewUi.role).toBe('follower');
    socket.frame({ case: 'viewProgress', value: { pageId: 'p2', view: { x: 4000, y: 2250, zoom: 2000 }, sentMs: 1000n, uid: 't1' } });
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.display.zoom).toBe(1);
    socket.frame({ case: 'viewProgress', value: { pageId: 'p1', view: { x: 4000, y: 2250, zoom: 2000 }, sentMs: 1000n, uid: 't1' } });
    await vi.advanceTimersByTimeAsync(16);
    expect(engine.display.zoom).toBeGreaterThan(1);
    expect(engine.display.zoom).toBeLessThan(2);
    await vi.advanceTimersByTimeAsync(1500);
    expect(engine.display).toEqual({ x: 400, y: 225, zoom: 2 });
  });

  it('a locked student cannot move the view and is told so once', async () => {
    const { engine, socket, notices } = await rig(false);
    // The teacher locks the class to their view.
    socket.broadcast(5, ops.setViewLock(true), 't1');
    await vi.advanceTimersByTimeAsync(200);
    expect(engine.getState().viewUi.locked).toBe(true);
    expect(engine.zoomAt(0.5, 0.5, 2)).toBe('locked');
    expect(engine.panBy(0.1, 0)).toBe('locked');
    expect(notices.filter((k) => k === 'bViewLockedHint')).toHaveLength(1);
    expect(engine.display.zoom).toBe(1);
  });
});
