import { describe, expect, it, vi } from 'vitest';
import {
  JOIN_WAIT_MS,
  MEDIA_OPEN_HINT_MS,
  MIC_SILENT_AFTER_MS,
  captureProblemOf,
  guardJoin,
  joinChoiceOf,
  meterBars,
  micCheckStart,
  micCheckStep,
  permBandOf,
  probeBarsOf,
  probeStatsOf,
  readyLineOf,
  type MicCheck,
  type MicEvent,
  type ProbeStats,
} from './checkRules';

const run = (events: MicEvent[], from: MicCheck = micCheckStart(0)) => events.reduce(micCheckStep, from);

describe('the microphone check', () => {
  it.each<[string, MicEvent[], string]>([
    ['still checking just before the silent time', [{ type: 'opened' }, { type: 'metering', at: 100 }, { type: 'tick', at: 100 + MIC_SILENT_AFTER_MS - 1 }], 'checking'],
    ['silent once the meter heard nothing for 6 s', [{ type: 'opened' }, { type: 'metering', at: 100 }, { type: 'level', level: 0.05, at: 100 + MIC_SILENT_AFTER_MS }], 'silent'],
    ['a voice at the threshold is ok', [{ type: 'opened' }, { type: 'metering', at: 0 }, { type: 'level', level: 0.06, at: 500 }], 'ok'],
    ['ok for good: silence afterwards changes nothing', [{ type: 'opened' }, { type: 'metering', at: 0 }, { type: 'level', level: 0.2, at: 500 }, { type: 'tick', at: 60_000 }, { type: 'failed', problem: 'busy' }], 'ok'],
    ['silent never turns back to checking, a voice still makes it ok', [{ type: 'opened' }, { type: 'metering', at: 0 }, { type: 'tick', at: MIC_SILENT_AFTER_MS }, { type: 'level', level: 0.01, at: 7000 }], 'silent'],
    ['silent then a voice', [{ type: 'opened' }, { type: 'metering', at: 0 }, { type: 'tick', at: MIC_SILENT_AFTER_MS }, { type: 'level', level: 0.3, at: 9000 }], 'ok'],
    ['no meter before audio is allowed: the silent clock waits', [{ type: 'opened' }, { type: 'tick', at: 20_000 }], 'checking'],
    ['pending when the track has not opened in 15 s', [{ type: 'tick', at: MEDIA_OPEN_HINT_MS }], 'pending'],
    ['pending turns back to checking when the track opens', [{ type: 'tick', at: MEDIA_OPEN_HINT_MS }, { type: 'opened' }], 'checking'],
    ['a refused permission is blocked', [{ type: 'failed', problem: 'blocked' }], 'blocked'],
    ['a new attempt starts over', [{ type: 'failed', problem: 'none' }, { type: 'attempt', at: 1000 }], 'checking'],
  ])('%s', (_, events, status) => {
    expect(run(events).status).toBe(status);
  });

  it.each([
    [0, 0],
    [0.034, 0],
    [0.035, 1],
    [0.06, 1],
    [0.2, 3],
    [0.35, 5],
    [0.9, 5],
    [Number.NaN, 0],
  ])('level %s shows %s bars', (level, bars) => {
    expect(meterBars(level)).toBe(bars);
  });

  it.each([
    ['NotAllowedError', 'blocked'],
    ['SecurityError', 'blocked'],
    ['PermissionDeniedError', 'blocked'],
    ['NotFoundError', 'none'],
    ['OverconstrainedError', 'none'],
    ['DevicesNotFoundError', 'none'],
    ['NotReadableError', 'busy'],
    ['AbortError', 'busy'],
  ])('a capture error %s is %s', (name, problem) => {
    expect(captureProblemOf(Object.assign(new Error('x'), { name }))).toBe(problem);
  });
});

describe('what enters the class', () => {
  it.each([
    ['both working', { micOn: true, camOn: true }, 'ok', 'ok', { micOn: true, camOn: true }],
    ['a mic still checking enters on', { micOn: true, camOn: true }, 'checking', 'ok', { micOn: true, camOn: true }],
    ['a silent mic enters off', { micOn: true, camOn: true }, 'silent', 'ok', { micOn: false, camOn: true }],
    ['a pending mic enters off', { micOn: true, camOn: true }, 'pending', 'ok', { micOn: false, camOn: true }],
    ['a camera still opening enters off', { micOn: true, camOn: true }, 'ok', 'opening', { micOn: true, camOn: false }],
    ['a blocked camera enters off', { micOn: true, camOn: true }, 'ok', 'blocked', { micOn: true, camOn: false }],
    ['what the user turned off stays off', { micOn: false, camOn: false }, 'ok', 'ok', { micOn: false, camOn: false }],
  ] as const)('%s', (_, wanted, mic, cam, entered) => {
    expect(joinChoiceOf({ ...wanted, micDeviceId: 'm1' }, mic, cam)).toEqual({ ...entered, micDeviceId: 'm1' });
  });
});

describe('the permission band and the ready line', () => {
  it.each([
    ['ok', 'ok', 'windows', null],
    ['blocked', 'ok', 'windows', { title: 'permTitleAppMic', text: 'permWindows' }],
    ['ok', 'blocked', 'linux', { title: 'permTitleAppCam', text: 'permApp' }],
    ['blocked', 'blocked', 'browser', { title: 'permTitleWebBoth', text: 'permWeb' }],
    ['silent', 'blocked', 'safari', { title: 'permTitleWebCam', text: 'permSafari' }],
  ] as const)('mic %s, camera %s in the %s shell', (mic, cam, shell, band) => {
    expect(permBandOf(mic, cam, shell)).toEqual(band);
  });

  it('names one item or joins several', () => {
    expect(readyLineOf([])).toBeNull();
    expect(readyLineOf(['Mic'])).toEqual({ key: 'readyOne', vars: { x: 'Mic' } });
    expect(readyLineOf(['Mic', 'Camera', 'Mạng'])).toEqual({ key: 'readyMany', vars: { list: 'Mic · Camera · Mạng' } });
  });
});

describe('network bars from a probe', () => {
  const stats = (over: Partial<ProbeStats>): ProbeStats => ({ packetsSent: 1000, packetsLost: 0, retransmitted: 0, fractionLost: 0, rttMs: 40, ...over });

  it.each<[string, ProbeStats | null, 1 | 2 | 3 | null, number, number]>([
    ['a clean link', stats({}), null, 200, 3],
    ['2 % lost is still three bars', stats({ packetsLost: 20 }), null, 200, 3],
    ['just over 2 % lost', stats({ packetsLost: 21 }), null, 200, 2],
    ['retransmissions count as loss', stats({ retransmitted: 80 }), null, 200, 2],
    ['over 8 % from the fraction lost', stats({ fractionLost: 0.09 }), null, 200, 1],
    ['a 250 ms round trip', stats({ rttMs: 250 }), null, 200, 2],
    ['a 600 ms round trip', stats({ rttMs: 600 }), null, 200, 1],
    ['LiveKit’s poorer score wins', stats({}), 2, 200, 2],
    ['no statistics: LiveKit’s score', null, 1, 200, 1],
    ['no statistics, no score: a quick connect', null, null, 1499, 3],
    ['no statistics, no score: a slow connect', null, null, 1500, 2],
    ['no statistics, no score: a very slow connect', null, null, 4000, 1],
  ])('%s', (_, sample, score, connectMs, bars) => {
    expect(probeBarsOf(sample, score, connectMs)).toBe(bars);
  });

  it('reads the sender report: video streams, the server’s loss and the selected pair’s round trip', () => {
    const report = [
      { type: 'outbound-rtp', id: 'o1', kind: 'video', packetsSent: 300, retransmittedPacketsSent: 4 },
      { type: 'outbound-rtp', id: 'o2', kind: 'audio', packetsSent: 900 },
      { type: 'remote-inbound-rtp', id: 'r1', kind: 'video', packetsLost: 7, fractionLost: 0.01 },
      { type: 'transport', id: 't', selectedCandidatePairId: 'p2' },
      { type: 'candidate-pair', id: 'p1', nominated: true, bytesSent: 9e6, currentRoundTripTime: 0.9 },
      { type: 'candidate-pair', id: 'p2', nominated: true, bytesSent: 10, currentRoundTripTime: 0.0424 },
    ];
    expect(probeStatsOf(report)).toEqual({ packetsSent: 300, packetsLost: 7, retransmitted: 4, fractionLost: 0.01, rttMs: 42 });
    // Without a selected pair, the nominated pair that carried the most.
    expect(probeStatsOf(report.filter((e) => e.type !== 'transport'))?.rttMs).toBe(900);
    expect(probeStatsOf(report.filter((e) => e.type !== 'outbound-rtp'))).toBeNull();
  });
});

describe('guardJoin', () => {
  it.each([
    ['a join that answers in time', () => Promise.resolve('ok'), JOIN_WAIT_MS, 0],
    ['a join that throws', () => Promise.reject(new Error('down')), 10, 1],
    ['a join that throws synchronously', () => { throw new Error('down'); }, 10, 1],
    ['a join that hangs', () => new Promise(() => {}), JOIN_WAIT_MS, 1],
    ['a join that fails after it was given up', () => new Promise((_, reject) => setTimeout(() => reject(new Error('late')), JOIN_WAIT_MS + 5)), JOIN_WAIT_MS + 10, 1],
  ])('%s', async (_, join, after, failures) => {
    vi.useFakeTimers();
    try {
      const onFail = vi.fn();
      void guardJoin(join as () => Promise<unknown>, onFail);
      await vi.advanceTimersByTimeAsync(after - 1);
      if (failures === 1 && after === JOIN_WAIT_MS) expect(onFail).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(onFail).toHaveBeenCalledTimes(failures);
    } finally {
      vi.useRealTimers();
    }
  });
});
