import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PacedRefetch } from '.';
import { usePacedRefetch } from '.';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('usePacedRefetch', () => {
  it('is made once, calls the latest run, and drops its schedule on unmount', async () => {
    const readers: PacedRefetch[] = [];
    const runs: string[] = [];
    function Screen({ name }: { name: string }) {
      const reader = usePacedRefetch(() => runs.push(name), { maxMs: 100, random: () => 0.5 });
      readers.push(reader);
      return null;
    }

    const view = render(<Screen name="first" />);
    view.rerender(<Screen name="second" />);
    expect(new Set(readers).size).toBe(1);

    act(() => readers[0]!());
    expect(runs).toEqual(['second']);

    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
      readers[0]!.soon();
    });
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(runs).toEqual(['second']);
  });

  it('keeps the options of the first render', async () => {
    const runs: number[] = [];
    let reader: PacedRefetch | null = null;
    function Screen({ maxMs }: { maxMs: number }) {
      reader = usePacedRefetch(() => runs.push(Date.now()), { maxMs, random: () => 0.5 });
      return null;
    }
    vi.setSystemTime(0);
    const view = render(<Screen maxMs={100} />);
    view.rerender(<Screen maxMs={10_000} />);
    act(() => reader!.soon());
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(runs).toEqual([50]);
    view.unmount();
  });
});
