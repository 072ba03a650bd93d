import { describe, expect, it } from 'vitest';
import { FIT_VIEW } from '../view/fitWidth';
import { boardHotkey, type HotkeyEngine } from './hotkeys';
import { eventTime, GridProbe, isMathInsertKey, mathInsertLabel, wheelPan, wheelZoomFactor } from './rules';

describe('event time', () => {
  it.each([
    [5000, 5000, 5000],
    [4000, 5000, 4000],
    [3999, 5000, 5000],
    [6001, 5000, 5000],
    [1_700_000_000_000, 5000, 5000],
    [Number.NaN, 5000, 5000],
  ])('timeStamp %f handled at %f → %f', (ts, now, want) => {
    expect(eventTime(ts, now)).toBe(want);
  });
});

describe('mouse grid probe', () => {
  const fed = (points: [number, number][]) => {
    const g = new GridProbe();
    for (const [x, y] of points) g.push(x, y);
    return g;
  };
  const eight = (f: (i: number) => [number, number]) => Array.from({ length: 8 }, (_, i) => f(i));

  it.each([
    ['whole pixels', eight((i) => [10 + i, 20 + 2 * i]), 1, 1],
    ['whole pixels on a 2× screen', eight((i) => [10 + i, 20]), 2, 1],
    ['half pixels on a 2× screen', eight((i) => [10 + i / 2, 20.5]), 2, 0.5],
    ['half pixels on a 1× screen', eight((i) => [10 + i / 2, 20.5]), 1, 0],
    ['a pen-like fraction', eight((i) => [10 + i * 0.37, 20]), 2, 0],
    ['seven positions only', eight((i) => [10 + i, 20]).slice(1), 1, 0],
  ])('%s → step %f', (_name, pts, ratio, want) => {
    expect(fed(pts as [number, number][]).step(ratio)).toBe(want);
  });

  it('forgets all but the last eight positions', () => {
    const g = fed([[0.3, 0.3], ...eight((i) => [i, i] as [number, number])]);
    expect(g.step(1)).toBe(1);
  });
});

describe('wheel', () => {
  it.each([
    [100, 0, Math.exp(-0.25)],
    [1, 1, Math.exp(-16 * 0.0025)],
    [-1, 2, Math.exp(400 * 0.0025)],
    [0, 0, 1],
  ])('deltaY %f in mode %i zooms by %f', (dy, mode, want) => {
    expect(wheelZoomFactor(dy, mode)).toBeCloseTo(want, 12);
  });

  it('pans by the frame fractions, Shift turning vertical into horizontal', () => {
    const frame = { w: 800, h: 450 };
    expect(wheelPan({ deltaX: 8, deltaY: 45, deltaMode: 0, shiftKey: false }, frame)).toEqual([-0.01, -0.1]);
    expect(wheelPan({ deltaX: 8, deltaY: 1, deltaMode: 1, shiftKey: true }, frame)).toEqual([-0.02, -0]);
    expect(wheelPan({ deltaX: 1, deltaY: 0, deltaMode: 0, shiftKey: false }, { w: 0, h: 0 })).toEqual([-1, -0]);
  });
});

describe('formula insert key', () => {
  const k = (key: string, mods: Partial<{ alt: boolean; ctrl: boolean; meta: boolean; shift: boolean }>) => ({
    key,
    altKey: !!mods.alt,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
  });
  it.each([
    ['Alt+=', k('=', { alt: true }), false, true],
    ['Alt+= on macOS', k('=', { alt: true }), true, true],
    ['Ctrl+Alt+=', k('=', { alt: true, ctrl: true }), false, false],
    ['Ctrl+= on macOS', k('=', { ctrl: true }), true, true],
    ['Ctrl+= elsewhere', k('=', { ctrl: true }), false, false],
    ['Ctrl+Shift+= on macOS', k('=', { ctrl: true, shift: true }), true, false],
    ['Command+Alt+=', k('=', { alt: true, meta: true }), true, false],
    ['Alt+-', k('-', { alt: true }), false, false],
  ])('%s', (_name, e, mac, want) => {
    expect(isMathInsertKey(e, mac)).toBe(want);
  });

  it('labels the key per platform', () => {
    expect(mathInsertLabel(true)).toBe('⌃=');
    expect(mathInsertLabel(false)).toBe('Alt+=');
  });
});

describe('boardHotkey', () => {
  /** An engine that records what the keys asked of it. */
  function keysEngine(state: Partial<ReturnType<HotkeyEngine['getState']>> = {}, zoom = 1) {
    const calls: string[] = [];
    const st = { tool: 'pen' as const, canWrite: true, leads: true, closed: false, kind: 'board' as const, selection: [] as string[], ...state };
    const rec =
      (name: string) =>
      (...a: unknown[]) => {
        calls.push(a.length ? `${name} ${a.join(',')}` : name);
      };
    const engine: HotkeyEngine = {
      getState: () => st,
      display: { ...FIT_VIEW, zoom },
      typingOpen: false,
      setTool: rec('setTool'),
      undoOnce: rec('undo'),
      redoOnce: rec('redo'),
      selectAll: rec('selectAll'),
      clearSelection: rec('clearSelection'),
      duplicateSelection: rec('duplicate'),
      reorderSelection: rec('reorder'),
      nudge: rec('nudge'),
      deleteSelected: rec('delete'),
      goPrev: rec('prev'),
      goNext: rec('next'),
      spotlightHere: rec('spotlight'),
      panBy: rec('panBy'),
      zoomStep: rec('zoomStep'),
    };
    return { engine, calls };
  }
  const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}) => ({
    key: k,
    altKey: !!mods.alt,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    target: null,
  });
  const opts = { laser: true, pages: true };

  it.each([
    ['Ctrl+Z undoes', key('z', { ctrl: true }), {}, 1, ['undo']],
    ['Ctrl+Shift+Z redoes', key('Z', { ctrl: true, shift: true }), {}, 1, ['redo']],
    ['Command+Y does nothing', key('y', { meta: true }), {}, 1, []],
    ['Ctrl+Y redoes', key('y', { ctrl: true }), {}, 1, ['redo']],
    ['Ctrl+Z without the right to write', key('z', { ctrl: true }), { canWrite: false }, 1, []],
    ['Ctrl+= zooms in', key('=', { ctrl: true }), {}, 1, ['zoomStep 1']],
    ['Ctrl+_ zooms out', key('_', { ctrl: true }), {}, 1, ['zoomStep -1']],
    ['Ctrl+A selects all when leading', key('a', { ctrl: true }), {}, 1, ['setTool select', 'selectAll']],
    ['Ctrl+A of a student with the pen', key('a', { ctrl: true }), { leads: false }, 1, []],
    ['Ctrl+D duplicates a selection', key('d', { ctrl: true }), { selection: ['a'] }, 1, ['duplicate']],
    ['Ctrl+] brings to front', key(']', { ctrl: true }), { selection: ['a'], leads: false, tool: 'select' }, 1, ['reorder front']],
    ['Ctrl+D without a selection', key('d', { ctrl: true }), {}, 1, []],
    ['Alt alone', key('p', { alt: true }), {}, 1, []],
    ['Escape clears the selection', key('Escape'), { selection: ['a'] }, 1, ['clearSelection']],
    ['Shift+arrow nudges by 10', key('ArrowUp', { shift: true }), { selection: ['a'] }, 1, ['nudge 0,-10']],
    ['arrow with the hand over a zoomed view pans', key('ArrowRight'), { tool: 'hand' }, 2, ['panBy -0.04,0']],
    ['right arrow turns the page when leading', key('ArrowRight'), {}, 1, ['next']],
    ['left arrow of a follower', key('ArrowLeft'), { leads: false }, 1, []],
    ['left arrow on a closed board', key('ArrowLeft'), { leads: false, canWrite: false, closed: true }, 1, ['prev']],
    ['Delete removes the selection', key('Delete'), { selection: ['a'] }, 1, ['delete']],
    ['Shift+L with the laser marks a spot', key('L', { shift: true }), { tool: 'laser' }, 1, ['spotlight']],
    ['P picks the pen', key('p'), { tool: 'select' }, 1, ['setTool pen']],
    ['M needs a zoomed view', key('m'), {}, 1, []],
    ['M over a zoomed view', key('m'), {}, 2, ['setTool hand']],
    ['tool keys need the right to write', key('e'), { canWrite: false }, 1, []],
  ])('%s', (_name, e, state, zoom, want) => {
    const { engine, calls } = keysEngine(state as Partial<ReturnType<HotkeyEngine['getState']>>, zoom);
    const handled = boardHotkey(e, engine, opts);
    expect(calls).toEqual(want);
    expect(handled).toBe(want.length > 0);
  });

  it('leaves L alone on a screen without the laser and arrows to a floating document', () => {
    const { engine, calls } = keysEngine();
    expect(boardHotkey(key('l'), engine, { laser: false, pages: true })).toBe(false);
    expect(boardHotkey(key('ArrowRight'), engine, { laser: true, pages: false })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('handles nothing while a text box is open or the key goes to a field', () => {
    const { engine, calls } = keysEngine();
    expect(boardHotkey(key('p'), { ...engine, typingOpen: true }, opts)).toBe(false);
    const field = { tagName: 'INPUT', isContentEditable: false } as unknown as EventTarget;
    expect(boardHotkey({ ...key('z', { ctrl: true }), target: field }, engine, opts)).toBe(false);
    expect(calls).toEqual([]);
  });
});
