import { afterEach, describe, expect, it, vi } from 'vitest';
import type { JoinEnding } from '@norvanta/classroom-kit';
import {
  createSessionLostHandler,
  installSessionLostHandler,
  reportSessionLost,
  setSessionLostHandler,
  type SessionLostDeps,
  type SignedOut,
} from '.';

const NOW = Date.UTC(2026, 11, 13, 8, 30);

/** Stores that behave like the real ones, and a log of what the handler did, in order. */
function world(
  start: { signedOut?: SignedOut | null; entered?: boolean; ended?: JoinEnding | null } = {},
) {
  const steps: string[] = [];
  const state = {
    signedOut: start.signedOut ?? null,
    ended: start.ended ?? null,
    endedAt: null as string | null,
  };
  let releaseToken: (() => void) | null = null;
  let holdToken = false;
  const deps: SessionLostDeps = {
    signIn: {
      signedOut: () => state.signedOut,
      reset: () => {
        steps.push('reset');
        state.signedOut = null;
      },
      setSignedOut: (reason) => {
        steps.push(`signedOut ${reason}`);
        state.signedOut = reason;
      },
    },
    joinLink: {
      entered: () => start.entered ?? false,
      ended: () => state.ended !== null,
      end: (reason, at) => {
        steps.push(`end ${reason}`);
        state.ended = reason;
        state.endedAt = at;
      },
    },
    setToken: (token) => {
      steps.push(`setToken ${token}`);
      return holdToken
        ? new Promise<void>((resolve) => {
            releaseToken = resolve;
          })
        : Promise.resolve();
    },
    toLogin: () => steps.push('toLogin'),
    toEnded: () => steps.push('toEnded'),
    now: () => NOW,
  };
  const client = {
    clearStore: vi.fn(async () => {
      steps.push('clearStore');
    }),
  };
  return {
    steps,
    state,
    deps,
    client,
    hold: () => {
      holdToken = true;
    },
    release: () => {
      holdToken = false;
      releaseToken?.();
    },
  };
}

afterEach(() => {
  setSessionLostHandler(null);
  vi.restoreAllMocks();
});

describe('session-lost handler: which reason', () => {
  it.each<[string, { signedOut?: SignedOut | null; entered?: boolean }, SignedOut | null, string]>([
    ['the given reason', {}, 'USER_CHOICE', 'signedOut USER_CHOICE'],
    ['EXPIRED when none is known', {}, null, 'signedOut EXPIRED'],
    ['the recorded reason over a later EXPIRED', { signedOut: 'LOCKED' }, 'EXPIRED', 'signedOut LOCKED'],
    ['the recorded reason over any later one', { signedOut: 'PASSWORD_RESET' }, 'USER_CHOICE', 'signedOut PASSWORD_RESET'],
    ['a join-link session ended when an entered link session only sees EXPIRED', { entered: true }, 'EXPIRED', 'end SESSION_ENDED'],
    ['a join-link session ended when nothing is known in an entered link session', { entered: true }, null, 'end SESSION_ENDED'],
    ['a real reason even in an entered link session', { entered: true }, 'LINK_SWITCH', 'signedOut LINK_SWITCH'],
    ['the cancellation of a join-link session', {}, 'SESSION_CANCELLED', 'end SESSION_CANCELLED'],
  ])('%s', async (_, start, given, recorded) => {
    const w = world(start);
    await createSessionLostHandler(w.client, w.deps)(given);
    expect(w.steps).toContain(recorded);
  });

  it('a later EXPIRED does not replace LOCKED', async () => {
    const w = world();
    const handler = createSessionLostHandler(w.client, w.deps);
    await handler('LOCKED');
    await handler('EXPIRED');
    expect(w.state.signedOut).toBe('LOCKED');
    expect(w.steps.filter((s) => s.startsWith('signedOut'))).toEqual([
      'signedOut LOCKED',
      'signedOut LOCKED',
    ]);
  });
});

describe('session-lost handler: steps', () => {
  it('for a sign-in reason: reset, record, delete the token, clear the cache, then go to sign-in', async () => {
    const w = world();
    await createSessionLostHandler(w.client, w.deps)('POLICY_REDUCED');
    expect(w.steps).toEqual([
      'reset',
      'signedOut POLICY_REDUCED',
      'setToken null',
      'clearStore',
      'toLogin',
    ]);
  });

  it('for a join-link ending: record it with the time, delete the token, go to the ended page, then clear the cache', async () => {
    const w = world({ entered: true });
    await createSessionLostHandler(w.client, w.deps)('SESSION_ENDED');
    expect(w.steps).toEqual(['reset', 'end SESSION_ENDED', 'setToken null', 'toEnded', 'clearStore']);
    expect(w.state.endedAt).toBe('2026-12-13T08:30:00.000Z');
    expect(w.state.signedOut).toBeNull();
  });

  it('keeps an ending the join link already recorded', async () => {
    const w = world({ entered: true, ended: 'SESSION_CANCELLED' });
    await createSessionLostHandler(w.client, w.deps)('EXPIRED');
    expect(w.steps).toEqual(['reset', 'setToken null', 'toEnded', 'clearStore']);
    expect(w.state.ended).toBe('SESSION_CANCELLED');
  });

  it('still clears the cache and leaves when deleting the token or clearing fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const w = world();
    w.deps = { ...w.deps, setToken: () => Promise.reject(new Error('keyring locked')) };
    w.client.clearStore.mockImplementationOnce(async () => {
      w.steps.push('clearStore');
      throw new Error('cache busy');
    });
    await createSessionLostHandler(w.client, w.deps)('EXPIRED');
    expect(w.steps.slice(-2)).toEqual(['clearStore', 'toLogin']);
  });
});

describe('session-lost handler: one path, once at a time', () => {
  it('folds losses reported while one is handled into it, and handles a later one again', async () => {
    const w = world();
    installSessionLostHandler(w.client, w.deps);
    w.hold();
    const first = reportSessionLost('USER_CHOICE');
    const second = reportSessionLost('EXPIRED');
    const third = reportSessionLost(null);
    w.release();
    await Promise.all([first, second, third]);
    expect(w.steps.filter((s) => s === 'toLogin')).toHaveLength(1);
    expect(w.client.clearStore).toHaveBeenCalledTimes(1);
    expect(w.state.signedOut).toBe('USER_CHOICE');

    await reportSessionLost('EXPIRED');
    expect(w.steps.filter((s) => s === 'toLogin')).toHaveLength(2);
    expect(w.state.signedOut).toBe('USER_CHOICE');
  });

  it('is free again after a step threw', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const w = world();
    let broken = true;
    const reset = w.deps.signIn.reset;
    w.deps = {
      ...w.deps,
      signIn: {
        ...w.deps.signIn,
        reset: () => {
          if (broken) throw new Error('store stopped');
          reset();
        },
      },
    };
    installSessionLostHandler(w.client, w.deps);
    await expect(reportSessionLost('LOCKED')).resolves.toBeUndefined();
    broken = false;
    await reportSessionLost('LOCKED');
    expect(w.steps).toContain('toLogin');
  });

  it('without a handler a report is only logged; uninstalling removes only its own handler', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await reportSessionLost('EXPIRED');
    expect(warn).toHaveBeenCalledTimes(1);

    const a = world();
    const b = world();
    const uninstallA = installSessionLostHandler(a.client, a.deps);
    installSessionLostHandler(b.client, b.deps);
    uninstallA();
    await reportSessionLost('EXPIRED');
    expect(a.steps).toEqual([]);
    expect(b.steps).toContain('toLogin');
  });
});
