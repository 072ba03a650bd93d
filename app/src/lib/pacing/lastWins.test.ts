import { describe, expect, it, vi } from 'vitest';
import { LastWins, shownValue, type LastWinsSnapshot } from '.';

/** A switch whose sends stay in flight until the test answers them. */
function lockSwitch() {
  const sends: { value: boolean; ok(): void; fail(error: unknown): void }[] = [];
  const onError = vi.fn();
  const control = new LastWins<boolean>({
    send: (value) =>
      new Promise<void>((resolve, reject) => {
        sends.push({ value, ok: resolve, fail: reject });
      }),
    onError,
  });
  const seen: LastWinsSnapshot<boolean>[] = [];
  control.subscribe(() => seen.push(control.getSnapshot()));
  const answer = async (index: number, error?: unknown) => {
    const send = sends[index]!;
    if (error === undefined) send.ok();
    else send.fail(error);
    await Promise.resolve();
    await Promise.resolve();
  };
  return { control, sends, onError, seen, answer };
}

describe('LastWins', () => {
  it('shows the wanted value at once and sends one request at a time', async () => {
    const { control, sends, answer } = lockSwitch();
    control.set(true);
    expect(shownValue(control.getSnapshot(), false)).toBe(true);
    expect(control.getSnapshot().busy).toBe(true);
    control.set(false);
    control.set(true);
    control.set(false);
    expect(sends.map((s) => s.value)).toEqual([true]);

    // The last wanted value differs from the one sent: it goes next.
    await answer(0);
    expect(sends.map((s) => s.value)).toEqual([true, false]);
    expect(shownValue(control.getSnapshot(), true)).toBe(false);

    await answer(1);
    expect(control.getSnapshot()).toEqual({ wanted: null, busy: false });
    expect(shownValue(control.getSnapshot(), false)).toBe(false);
  });

  it('sends nothing more when the user came back to the value in flight', async () => {
    const { control, sends, answer } = lockSwitch();
    control.set(true);
    control.set(false);
    control.set(true);
    await answer(0);
    expect(sends).toHaveLength(1);
    expect(control.getSnapshot()).toEqual({ wanted: null, busy: false });
  });

  it('on an error drops the wanted value, shows the server value again and reports it', async () => {
    const { control, onError, answer } = lockSwitch();
    control.set(true);
    control.set(false);
    const failure = new Error('offline');
    await answer(0, failure);
    expect(control.getSnapshot()).toEqual({ wanted: null, busy: false });
    expect(shownValue(control.getSnapshot(), false)).toBe(false);
    expect(onError).toHaveBeenCalledWith(failure, true);
  });

  it('notifies subscribers of every change of the wanted value and the busy flag', async () => {
    const { control, seen, answer } = lockSwitch();
    control.set(true);
    await answer(0);
    control.set(false);
    control.set(true);
    await answer(1); // false was sent, true is wanted: true goes next, nothing to announce
    await answer(2);
    expect(seen).toEqual([
      { wanted: { value: true }, busy: true },
      { wanted: null, busy: false },
      { wanted: { value: false }, busy: true },
      { wanted: { value: true }, busy: true },
      { wanted: null, busy: false },
    ]);
  });

  it('after stop() ignores new values and late answers', async () => {
    const { control, sends, seen, answer } = lockSwitch();
    control.set(true);
    control.stop();
    const before = seen.length;
    control.set(false);
    await answer(0);
    expect(sends).toHaveLength(1);
    expect(seen).toHaveLength(before);
  });

  it('treats a send that throws synchronously as a failed send', async () => {
    const onError = vi.fn();
    const control = new LastWins<string>({
      send: () => {
        throw new Error('no session');
      },
      onError,
    });
    control.set('LOCKED');
    await Promise.resolve();
    await Promise.resolve();
    expect(control.getSnapshot()).toEqual({ wanted: null, busy: false });
    expect(onError).toHaveBeenCalledTimes(1);
  });
});
