import { describe, expect, it, vi } from 'vitest';
import { AppError } from '../../lib/errors';
import { deferred } from '../../testing/deferred';
import { createEnterLesson } from './enterLesson';

function setUp() {
  const reads: ReturnType<typeof deferred<unknown>>[] = [];
  const deps = {
    pick: vi.fn(),
    readEntry: vi.fn(() => {
      const read = deferred<unknown>();
      reads.push(read);
      return read.promise;
    }),
    entered: vi.fn(),
    go: vi.fn(),
  };
  return { deps, reads, enter: createEnterLesson(deps) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const channelCard = { subjectId: 'anh-3a', channelSessionId: 'ch-2' };
const slotCard = { subjectId: 'toan-3a', channelSessionId: null };

describe('entering a class from a card', () => {
  it('enters once on a double click, picks the card session and goes to the room check', async () => {
    const { deps, reads, enter } = setUp();
    enter.enter(channelCard);
    enter.enter(channelCard);
    enter.enter(slotCard);
    expect(deps.readEntry).toHaveBeenCalledTimes(1);
    expect(deps.pick).toHaveBeenCalledWith('anh-3a', 'ch-2');
    expect(enter.getSnapshot()).toEqual({ entering: 'ch-2', failed: null });

    reads[0]!.resolve({ state: 'OPEN' });
    await settle();
    expect(deps.entered).toHaveBeenCalledWith('anh-3a');
    expect(deps.go).toHaveBeenCalledWith('anh-3a');
    expect(deps.entered.mock.invocationCallOrder[0]).toBeLessThan(deps.go.mock.invocationCallOrder[0]!);
  });

  it.each([
    ['network', new TypeError('Failed to fetch')],
    ['server', new AppError('server', 'Máy chủ không trả kết quả')],
  ])('reports a %s failure on that card only and lets the user try again', async (kind, error) => {
    const { deps, reads, enter } = setUp();
    enter.enter(slotCard);
    expect(deps.pick).toHaveBeenCalledWith('toan-3a', null);
    reads[0]!.reject(error);
    await settle();
    expect(enter.getSnapshot()).toEqual({ entering: null, failed: { key: 'toan-3a', kind } });
    expect(deps.go).not.toHaveBeenCalled();

    // Another card: the previous error clears.
    enter.enter(channelCard);
    expect(enter.getSnapshot()).toEqual({ entering: 'ch-2', failed: null });
  });

  it('changes nothing after the screen stopped it', async () => {
    const { deps, reads, enter } = setUp();
    enter.enter(slotCard);
    enter.stop();
    reads[0]!.resolve({ state: 'OPEN' });
    await settle();
    expect(deps.go).not.toHaveBeenCalled();
  });
});
