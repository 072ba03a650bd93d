import { pacedRefetch } from '@norvanta/classroom-kit';
import { describe, expect, it } from 'vitest';
import { manualTimers } from '../../testing/manualTimers';
import { readAfterChange } from './rtReads';

/** Readers for the session and the board whose reads stay in flight until answered. */
function screenReads(random: () => number) {
  const timers = manualTimers();
  const reads: { what: string; at: number }[] = [];
  const pending: (() => void)[] = [];
  const reader = (what: string) =>
    pacedRefetch(
      () =>
        new Promise<void>((resolve) => {
          reads.push({ what, at: timers.now() });
          pending.push(resolve);
        }),
      { timers, random },
    );
  const readers = { session: reader('session'), board: reader('board') };
  const answerAll = async () => {
    for (const resolve of pending.splice(0)) resolve();
    await Promise.resolve();
    await Promise.resolve();
  };
  return { timers, reads, readers, answerAll };
}

describe('reads after change messages', () => {
  it('spreads the reads over 0–500 ms and merges a burst into one read of each', () => {
    const { timers, reads, readers } = screenReads(() => 0.6);
    readAfterChange(readers, ['board']);
    timers.advance(40);
    readAfterChange(readers, ['session']);
    readAfterChange(readers, undefined);
    timers.advance(1000);
    // Board scheduled at 0 + 300; session at 40 + 300.
    expect(reads).toEqual([
      { what: 'board', at: 300 },
      { what: 'session', at: 340 },
    ]);
  });

  it('messages while a read is in flight cost exactly one more read, after it', async () => {
    const { timers, reads, readers, answerAll } = screenReads(() => 0.2);
    readAfterChange(readers, ['session']);
    timers.advance(100);
    expect(reads).toHaveLength(1);
    for (let i = 0; i < 3; i++) {
      readAfterChange(readers, ['session']);
      timers.advance(30);
    }
    timers.advance(500);
    expect(reads).toHaveLength(1);
    await answerAll();
    expect(reads.map((r) => r.what)).toEqual(['session', 'session']);
    await answerAll();
    timers.advance(1000);
    expect(reads).toHaveLength(2);
  });
});
