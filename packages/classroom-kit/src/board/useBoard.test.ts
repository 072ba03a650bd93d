import { create, toBinary } from '@bufbuild/protobuf';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_PERM, type BoardInit } from './model/types';
import { settle, syncHarness } from './sync/testing/syncHarness';
import { PageSnapshotSchema } from './wire';
import { ENGINE_HANDOFF_MS, EngineHolder, engineKey, finishStrokes, type EngineSetup } from './useBoard';

const init: BoardInit = { id: 'b1', pages: [{ id: 'p1', idx: 0, deleted: false }], serverNow: 0, currentPageId: 'p1', perm: NO_PERM, closed: false };
const setup: EngineSetup = { viewer: { id: 't1', isTeacher: true }, initial: init };

describe('engine holder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('hands the same engine to the next screen and relays callbacks to whoever holds it', async () => {
    const { sync } = syncHarness();
    const holder = new EngineHolder();
    const key = engineKey('b1', 't1', true);
    const first = vi.fn();
    const second = vi.fn();
    const a = holder.take(sync, key, setup, { onNotice: first });
    a.release();
    await vi.advanceTimersByTimeAsync(ENGINE_HANDOFF_MS - 1);
    const b = holder.take(sync, key, setup, { onNotice: second });
    expect(b.engine).toBe(a.engine);
    b.engine.setDashed(true);
    void b.engine.deletePage('p1'); // the only page: refused with a notice
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(expect.objectContaining({ key: 'bOnePage' }));
    b.release();
    await vi.advanceTimersByTimeAsync(ENGINE_HANDOFF_MS);
    expect(b.engine.isDisposed).toBe(true);
    expect(holder.take(sync, key, setup, {}).engine).not.toBe(b.engine);
  });

  it('disposes an engine built but never taken, and keeps a hidden board ready while its sync runs', async () => {
    const { sync, sockets } = syncHarness();
    const holder = new EngineHolder();
    const never = holder.get(sync, engineKey('b1', 't1', true, 'watch'), setup);
    await vi.advanceTimersByTimeAsync(ENGINE_HANDOFF_MS);
    expect(never.isDisposed).toBe(true);

    sync.start();
    await settle();
    const socket = sockets.last();
    socket.accept();
    socket.helloOk({ hidden: true, canWrite: true, isTeacher: true });
    await settle();
    expect(sync.getState().hidden).toBe(true);
    const key = engineKey('b1', 't1', true);
    holder.take(sync, key, setup, {}).release();
    await vi.advanceTimersByTimeAsync(ENGINE_HANDOFF_MS * 3);
    expect(holder.enginesOf(sync)).toHaveLength(1);
  });

  it('finishes the open strokes of a sync and waits until they are taken', async () => {
    const empty = toBinary(PageSnapshotSchema, create(PageSnapshotSchema, { pageId: 'p1', seq: 4n }));
    const { sync, connect } = syncHarness({ fetchSnapshot: async () => empty });
    const holder = new EngineHolder();
    const { engine } = holder.take(sync, engineKey('b1', 't1', true), setup, {});
    const socket = await connect();
    await settle();
    expect(engine.beginStroke(10, 10)).toBe(true);
    engine.moveStroke(60, 60);
    let finished = false;
    const finishing = finishStrokes(sync, 1000, holder).then(() => (finished = true));
    await settle();
    expect(engine.objectCount('p1')).toBe(1);
    expect(finished).toBe(false);
    socket.ack(socket.opIds()[0] as string, 5);
    await finishing;
    expect(sync.getState().pending).toBe(0);
    // Nothing open: returns at once.
    await finishStrokes(sync, 1000, holder);
  });
});
