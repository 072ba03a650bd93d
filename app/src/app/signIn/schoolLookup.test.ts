import { describe, expect, it, vi } from 'vitest';
import type { School } from '../../api';
import { manualTimers } from '../../testing/manualTimers';
import { createSchoolLookup } from './schoolLookup';

const DEMO: School = { code: 'demo', name: 'Trường Tiểu học Norvanta', logoUrl: null };

/** A lookup whose answers the test gives by hand, one pending answer per request. */
function setup() {
  const timers = manualTimers();
  const requests: { code: string; resolve: (s: School | null) => void; reject: (e: unknown) => void }[] = [];
  const online = new Set<() => void>();
  const lookup = createSchoolLookup({
    find: (code) =>
      new Promise((resolve, reject) => {
        requests.push({ code, resolve, reject });
      }),
    failureOf: (error) => (error === 'offline' ? 'network' : 'server'),
    timers,
    onOnline: (listener) => {
      online.add(listener);
      return () => online.delete(listener);
    },
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const goOnline = () => online.forEach((listener) => listener());
  return { timers, requests, online, lookup, settle, goOnline };
}

describe('the school lookup', () => {
  it('looks a valid code up 700 ms after the last edit, once', async () => {
    const { timers, requests, lookup, settle } = setup();
    lookup.edit('d');
    timers.advance(500);
    lookup.edit(' DEMO');
    timers.advance(699);
    expect(requests).toHaveLength(0);
    timers.advance(1);
    expect(requests.map((r) => r.code)).toEqual(['demo']);

    requests[0]?.resolve(DEMO);
    await settle();
    expect(lookup.getSnapshot()).toEqual({
      code: 'demo',
      lookup: { code: 'demo', result: 'found', school: DEMO, retrying: false },
    });

    // Typing the same code again needs no second lookup; an invalid code is never sent.
    lookup.edit('demo ');
    lookup.edit('de_mo');
    timers.advance(700);
    expect(requests).toHaveLength(1);
  });

  it('drops an answer for a code that is no longer typed', async () => {
    const { timers, requests, lookup, settle } = setup();
    lookup.edit('demo');
    timers.advance(700);
    lookup.edit('demo2');
    requests[0]?.resolve(DEMO);
    await settle();
    expect(lookup.getSnapshot().lookup).toBeNull();

    timers.advance(700);
    requests[1]?.resolve(null);
    await settle();
    expect(lookup.getSnapshot().lookup).toMatchObject({ code: 'demo2', result: 'missing' });
  });

  it('keeps a failure on show while it retries on leaving the field and when coming online', async () => {
    const { timers, requests, lookup, settle, goOnline } = setup();
    lookup.edit('demo');
    timers.advance(700);
    requests[0]?.reject('offline');
    await settle();
    expect(lookup.getSnapshot().lookup).toMatchObject({ result: 'offline', retrying: false });

    lookup.leave();
    expect(lookup.getSnapshot().lookup).toMatchObject({ result: 'offline', retrying: true });
    expect(requests).toHaveLength(2);
    requests[1]?.reject('broken');
    await settle();
    expect(lookup.getSnapshot().lookup).toMatchObject({ result: 'server', retrying: false });

    goOnline();
    expect(requests).toHaveLength(3);
    requests[2]?.resolve(DEMO);
    await settle();
    expect(lookup.getSnapshot().lookup).toMatchObject({ result: 'found', retrying: false });

    // Found answers are not retried.
    lookup.leave();
    goOnline();
    expect(requests).toHaveLength(3);
  });

  it('clears a failed lookup on the next edit and asks again', async () => {
    const { timers, requests, lookup, settle } = setup();
    lookup.edit('demo');
    timers.advance(700);
    requests[0]?.reject('offline');
    await settle();
    lookup.edit('demo ');
    expect(lookup.getSnapshot().lookup).toBeNull();
    timers.advance(700);
    expect(requests.map((r) => r.code)).toEqual(['demo', 'demo']);
  });

  it('takes a chosen school as found without asking', () => {
    const { timers, requests, lookup } = setup();
    lookup.edit('abc');
    lookup.choose(DEMO);
    timers.advance(700);
    expect(requests).toHaveLength(0);
    expect(lookup.getSnapshot().lookup).toMatchObject({ code: 'demo', result: 'found' });
  });

  it('releases its timer and online listener when stopped and ignores later answers', async () => {
    const { timers, requests, online, lookup, settle } = setup();
    const listener = vi.fn();
    lookup.subscribe(listener);
    lookup.edit('demo');
    timers.advance(700);
    lookup.edit('demo2');
    lookup.stop();
    expect(timers.pending()).toBe(0);
    expect(online.size).toBe(0);
    listener.mockClear();
    requests[0]?.resolve(DEMO);
    await settle();
    lookup.edit('x');
    expect(listener).not.toHaveBeenCalled();
  });
});
