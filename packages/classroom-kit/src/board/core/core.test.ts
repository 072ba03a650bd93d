import { describe, expect, it, vi } from 'vitest';
import { WASM_BYTES_BASE64 } from '../../gen/board_core_wasm';
import { WASM_BYTES_BASE64 as TEST_WASM } from '../../gen/board_core_test_wasm';
import { inkForPiece, inkShape, installPenCore, penInk, strokeRadii } from '../pen';
import { BoardCore } from './bridge';
import { base64Bytes, CoreRuntime, FAULT_WARNING, loadBoardCore, OP, runtimeFrom } from './load';
import { Reader, SHORT_RESULT, Writer } from './wire';

const TEST_TRAP = 250;

function line(n: number, step: number, dt: number) {
  const points: number[] = [];
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    points.push(10 + i * step, 20);
    times.push(1000 + i * dt);
  }
  return { points, times };
}

describe('the compiled module', () => {
  it('imports nothing and exports exactly the core interface', () => {
    const module = new WebAssembly.Module(base64Bytes(WASM_BYTES_BASE64) as BufferSource);
    expect(WebAssembly.Module.imports(module)).toEqual([]);
    expect(WebAssembly.Module.exports(module).map((e) => e.name).sort()).toEqual(
      ['bc_alloc', 'bc_call', 'bc_core_drop', 'bc_core_new', 'bc_free', 'bc_outline', 'bc_out_ptr', 'memory'].sort(),
    );
  });

  it('loads once and answers version 5, texts and a 16-digit sample hash', async () => {
    const rt = await loadBoardCore();
    expect(rt).not.toBeNull();
    expect(await loadBoardCore()).toBe(rt);
    const core = new BoardCore(rt!);
    expect(core.call(OP.VERSION, null, (r) => r.u32())).toBe(5);
    expect(core.call(OP.TEXT, (w) => w.str('sync.offline'), (r) => r.str())).toBe(
      'Mất kết nối — bạn vẫn vẽ được, có mạng sẽ tự gửi',
    );
    expect(core.call(OP.TEXT, (w) => w.str('nope'), (r) => r.str())).toBe('');
    expect(core.call(OP.SAMPLE_HASH, null, (r) => r.str())).toMatch(/^[0-9a-f]{16}$/);
    // A malformed argument buffer is a failed call: null, nothing thrown.
    expect(core.call(OP.PEN_INK, (w) => w.u32(0xffffffff), (r) => r.bytes())).toBeNull();
    core.dispose();
  });
});

describe('the bold-thin pen through the core', () => {
  it('gives the golden ink bytes', async () => {
    installPenCore(await loadBoardCore());
    const cases: [string, ReturnType<typeof line>, boolean, boolean, number, number][] = [
      ['no times: start', line(60, 1, 1), false, true, 0, 133],
      ['no times: far from the start', line(60, 1, 1), false, true, 50, 128],
      ['resting pen', line(200, 1, 1000), true, false, 100, 138],
      ['3 units per ms', line(200, 3, 1), true, false, 100, 75],
      ['tail tip', line(200, 1, 1), true, true, 199, 19],
    ];
    for (const [name, l, timed, finished, at, byte] of cases) {
      const ink = penInk(l.points, timed ? l.times : null, finished);
      expect(ink?.[at], name).toBe(byte);
    }
  });

  it('keeps a cut piece at the widths of the same places and shapes strokes', async () => {
    installPenCore(await loadBoardCore());
    const l = line(100, 1, 1);
    const ink = penInk(l.points, l.times, true)!;
    const piece = inkForPiece(l.points, ink, l.points.slice(120))!;
    expect(Array.from(piece)).toEqual(Array.from(ink.slice(60)));
    const shape = inkShape(l.points, ink)!;
    expect(shape.points.length / 2).toBe(shape.body.length);
    expect(shape.alpha?.at(-1)).toBeCloseTo(0.35, 12);
    expect(shape.taper.at(-1)).toBeCloseTo(0.15, 12);
    expect(shape.stops?.[0]).toBe(0);
  });

  it('draws the first model the same way in the core outline and the built-in radii', async () => {
    const rt = (await loadBoardCore())!;
    const pts = new Float32Array([0, 0, 3, 0, 9, 0, 18, 0, 30, 0, 45, 0, 63, 0, 84, 0, 108, 0, 135, 0]);
    const outline = rt.outline(1, 8, pts)!;
    const radii = strokeRadii(pts, 8);
    // The left edge runs first, one vertex per point, at its radius from the centre line.
    for (let i = 0; i < radii.length; i++) expect(Math.abs(outline[2 * i + 1]!)).toBeCloseTo(radii[i]!, 5);
    expect(rt.outline(7, 8, pts)).toBeNull();
  });
});

describe('faults', () => {
  it('a trap rebuilds the instance and the board keeps working with a new handle', async () => {
    const warn = vi.fn();
    const rt = (await runtimeFrom(base64Bytes(TEST_WASM), warn))!;
    const board = new BoardCore(rt);
    const view = (page: string) => board.call(OP.VIEW_PAGE, (w) => w.str(page), () => true);
    expect(view('p1')).toBe(true);
    expect(board.takeReset()).toBe(false);
    expect(board.call(TEST_TRAP, null, () => true)).toBeNull();
    expect(warn).toHaveBeenCalledWith(FAULT_WARNING, expect.anything());
    expect(rt.faults).toBe(1);
    expect(rt.epoch).toBe(1);
    expect(board.takeReset()).toBe(true);
    expect(board.takeReset()).toBe(false);
    // The engine tells the core the page in view again and carries on.
    expect(view('p1')).toBe(true);
    expect(board.call(OP.VERSION, null, (r) => r.u32())).toBe(5);
    // A second board that had not called yet also learns of the rebuild once.
    const other = new BoardCore(rt);
    expect(other.takeReset()).toBe(false);
  });

  it('a result shorter than its layout is a failed call, not an exception', async () => {
    const warn = vi.fn();
    const rt = (await runtimeFrom(base64Bytes(WASM_BYTES_BASE64), warn))!;
    const board = new BoardCore(rt);
    expect(board.call(OP.VERSION, null, (r) => (r.u32(), r.f64()))).toBeNull();
    expect(warn).toHaveBeenCalledWith('board-core: lời gọi lỗi', new Error(SHORT_RESULT));
  });

  it('the wire writer grows past 256 bytes and the reader checks every length', () => {
    const w = new Writer();
    const big = Array.from({ length: 500 }, (_, i) => i);
    w.f64s(big).str('xin chào');
    const r = new Reader(w.bytesView().slice());
    expect(Array.from(r.f64s())).toEqual(big);
    expect(r.str()).toBe('xin chào');
    expect(() => new Reader(new Uint8Array([9, 0, 0, 0, 1])).str()).toThrow(SHORT_RESULT);
  });

  it('reuses one scratch buffer, grown to powers of two', async () => {
    const rt = (await runtimeFrom(base64Bytes(WASM_BYTES_BASE64)))!;
    expect(rt).toBeInstanceOf(CoreRuntime);
    const board = new BoardCore(rt);
    const pts = line(5000, 0.5, 1).points;
    const ink = board.call(OP.PEN_INK, (w) => w.f32s(pts).f64s([]).bool(true), (r) => r.bytes());
    expect(ink?.length).toBe(5000);
  });
});
