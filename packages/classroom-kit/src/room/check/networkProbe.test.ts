import { describe, expect, it } from 'vitest';
import { createNetworkProbe, type ProbeConnection } from './networkProbe';

const settle = () => new Promise((r) => setTimeout(r, 0));
const CONNECTION: ProbeConnection = { livekitUrl: 'ws://m', token: 't' };

describe('the network item', () => {
  it.each([
    ['three bars are fine', () => Promise.resolve(CONNECTION), () => Promise.resolve(3 as const), { status: 'ok', level: 3 }],
    ['one bar is weak', () => Promise.resolve(CONNECTION), () => Promise.resolve(1 as const), { status: 'weak', level: 1 }],
    ['a probe that cannot be obtained fails', () => Promise.reject(new Error('down')), () => Promise.resolve(3 as const), { status: 'fail', level: null }],
    ['a probe that cannot connect fails', () => Promise.resolve(CONNECTION), () => Promise.reject(new Error('refused')), { status: 'fail', level: null }],
  ])('%s', async (_, probe, measure, result) => {
    const net = createNetworkProbe({ probe, measure });
    expect(net.getSnapshot()).toEqual({ status: 'checking', level: null });
    await settle();
    expect(net.getSnapshot()).toEqual(result);
  });

  it('measures again on "Thử lại", and a closed screen closes the probe and ignores late answers', async () => {
    const signals: AbortSignal[] = [];
    let level: 1 | 2 | 3 = 1;
    const net = createNetworkProbe({ probe: async () => CONNECTION, measure: async (_c, signal) => (signals.push(signal), level) });
    await settle();
    expect(net.getSnapshot().status).toBe('weak');
    level = 2;
    net.again();
    expect(net.getSnapshot().status).toBe('checking');
    await settle();
    expect(net.getSnapshot()).toEqual({ status: 'ok', level: 2 });

    let finish: (l: 3) => void = () => undefined;
    const late = createNetworkProbe({ probe: async () => CONNECTION, measure: (_c, signal) => (signals.push(signal), new Promise((r) => (finish = r))) });
    await settle();
    late.stop();
    expect(signals.at(-1)?.aborted).toBe(true);
    finish(3);
    await settle();
    expect(late.getSnapshot().status).toBe('checking');
  });
});
