import { describe, expect, it } from 'vitest';
import {
  FALLBACK_START,
  STAGE_SPEAKER_START,
  audiencePlan,
  dockMedia,
  intervalLoss,
  leaveReasonOf,
  liveKitUrl,
  lossBars,
  lostSinceOf,
  mediaNotice,
  qualityBars,
  receiveVideoChanges,
  rejectionProblem,
  stageSpeakerOf,
  stalledMediaProblem,
  stepFallback,
  stepStageSpeaker,
  topBars,
  type FallbackState,
  type MediaNoticeInput,
  type StageSpeakerInput,
  type StageSpeakerState,
} from './rules';

describe('addresses and leave reasons', () => {
  it.each([
    ['/rtc', 'https://school.example', 'wss://school.example/rtc'],
    ['/rtc', 'http://127.0.0.1:8080', 'ws://127.0.0.1:8080/rtc'],
    ['wss://media.example/x', 'http://127.0.0.1:8080', 'wss://media.example/x'],
  ])('liveKitUrl(%s, %s) = %s', (url, origin, out) => expect(liveKitUrl(url, origin)).toBe(out));

  it.each([
    ['CLIENT_INITIATED', 'client'],
    ['DUPLICATE_IDENTITY', 'duplicate'],
    ['PARTICIPANT_REMOVED', 'removed'],
    ['ROOM_DELETED', 'roomDeleted'],
    ['SERVER_SHUTDOWN', 'other'],
    [null, 'other'],
  ])('%s → %s', (name, reason) => expect(leaveReasonOf(name)).toBe(reason));

  it.each([
    ['no hint', 100_000, undefined, 100_000],
    ['a hint 5 s before', 100_000, 95_000, 95_000],
    ['a hint 40 s before counts 15 s', 100_000, 60_000, 85_000],
    ['a hint after reconnecting began', 100_000, 110_000, 100_000],
  ])('lostSince: %s', (_n, since, hint, out) => expect(lostSinceOf(since, hint)).toBe(out));
});

describe('publish failures', () => {
  it.each([
    [{ wanted: false, hasInput: false, permission: 'denied', hasLocalTrack: false }, 'network'],
    [{ wanted: true, hasInput: false, permission: 'granted', hasLocalTrack: true }, 'none'],
    [{ wanted: true, hasInput: true, permission: 'denied', hasLocalTrack: true }, 'blocked'],
    [{ wanted: true, hasInput: null, permission: 'prompt', hasLocalTrack: false }, 'blocked'],
    [{ wanted: true, hasInput: true, permission: 'granted', hasLocalTrack: false }, 'network'],
    [{ wanted: true, hasInput: true, permission: null, hasLocalTrack: true }, 'network'],
    [{ wanted: true, hasInput: true, permission: null, hasLocalTrack: false }, 'blocked'],
  ] as const)('stalled %o → %s', (facts, problem) => expect(stalledMediaProblem(facts)).toBe(problem));

  const named = (name: string, extra: object = {}) => Object.assign(new Error('x'), { name, ...extra });
  it.each([
    [named('NotAllowedError'), true, 'blocked'],
    [named('SecurityError'), true, 'blocked'],
    [named('PermissionDeniedError'), true, 'blocked'],
    [named('NotFoundError'), true, 'none'],
    [named('OverconstrainedError'), true, 'none'],
    [named('DevicesNotFoundError'), true, 'none'],
    [named('NotReadableError'), true, 'busy'],
    [named('NotAllowedError', { code: 0 }), true, 'blocked'], // a capture error keeps its class
    [new DOMException('in use', 'NotReadableError'), true, 'busy'], // its legacy code 0 is not LiveKit's
    [new DOMException('denied', 'NotAllowedError'), true, 'blocked'],
    [named('PublishTrackError', { code: 13 }), true, 'network'],
    [named('PublishTrackError', { code: 13 }), false, 'none'],
    ['a string', true, 'busy'],
  ] as const)('rejected with %o (device: %s) → %s', (error, hasInput, problem) => expect(rejectionProblem(error, hasInput)).toBe(problem));

  it.each([
    ['not connected shows the wish', true, null, null, { on: true, busy: false, retry: false, error: false }],
    ['blocked and off', true, false, 'blocked', { on: false, busy: false, retry: true, error: true }],
    ['network and off: retry without error styling', true, false, 'network', { on: false, busy: false, retry: true, error: false }],
    ['turning on', true, false, null, { on: false, busy: true, retry: false, error: false }],
    ['on', true, true, null, { on: true, busy: false, retry: false, error: false }],
    ['a problem but already on', true, true, 'busy', { on: true, busy: false, retry: false, error: false }],
    ['off as wished', false, false, null, { on: false, busy: false, retry: false, error: false }],
  ] as const)('dock: %s', (_n, wanted, actual, problem, out) => expect(dockMedia(wanted, actual, problem)).toEqual(out));
});

describe('signal bars', () => {
  it.each([
    ['excellent', 3],
    ['good', 2],
    ['poor', 1],
    ['lost', 1],
    ['unknown', null],
  ] as const)('quality %s → %s', (q, bars) => expect(qualityBars(q)).toBe(bars));

  it.each([
    [2, 98, null, 3],
    [3, 97, null, 2],
    [8, 92, 3, 2],
    [9, 91, 3, 1],
    [0, 0, 2, 2],
  ] as const)('loss %s of %s+%s (before %s) → %s', (lost, received, before, bars) => expect(lossBars(lost, received, before)).toBe(bars));

  it('sums per-track differences, skipping tracks without a baseline or with counters gone backwards', () => {
    const before = new Map([
      ['a', { lost: 1, received: 100 }],
      ['b', { lost: 5, received: 500 }],
    ]);
    const now = new Map([
      ['a', { lost: 3, received: 150 }],
      ['b', { lost: 0, received: 10 }],
      ['c', { lost: 9, received: 9 }],
    ]);
    expect(intervalLoss(before, now)).toEqual({ lost: 2, received: 50 });
  });
});

describe('weak-network fallback', () => {
  const run = (steps: [number, 1 | 2 | 3 | null][]) => {
    let s: FallbackState = FALLBACK_START;
    const levels: number[] = [];
    for (const [at, q] of steps) {
      s = stepFallback(s, q, at);
      levels.push(s.level);
    }
    return { levels, s };
  };
  it('goes to audio-focus after 5 s of one bar, to no video 10 s later, and back after 10 s of good', () => {
    const { levels, s } = run([
      [0, 1],
      [4999, 1],
      [5000, 1],
      [14_999, 1],
      [15_000, 1],
      [16_000, 3],
      [25_999, 2],
      [26_000, 3],
    ]);
    expect(levels).toEqual([0, 0, 1, 1, 2, 2, 2, 0]);
    expect(s.rises).toBe(1);
  });
  it('unknown quality changes nothing, and a good spell resets the poor clock', () => {
    expect(run([[0, 1], [3000, null], [5000, 1]]).levels).toEqual([0, 0, 1]);
    expect(run([[0, 1], [3000, 3], [4000, 1], [8999, 1], [9000, 1]]).levels).toEqual([0, 0, 0, 0, 1]);
  });
});

describe('main-stage speaker', () => {
  const present = new Set(['t', 'a', 'k1', 'k2']);
  const input = (speaking: string[], who = present): StageSpeakerInput => ({ speaking, present: who, teacherId: 't', assistantId: 'a' });
  const steps = (list: [number, string[]][], who = present) => {
    let s: StageSpeakerState = STAGE_SPEAKER_START;
    return list.map(([at, speaking]) => {
      s = stepStageSpeaker(s, input(speaking, who), at);
      return s.current;
    });
  };
  it('shows the fallback before the first step: the teacher, else the assistant, else nobody', () => {
    expect(stageSpeakerOf(STAGE_SPEAKER_START, input([]))).toBe('t');
    expect(stageSpeakerOf(STAGE_SPEAKER_START, input([], new Set(['a'])))).toBe('a');
    expect(stageSpeakerOf(STAGE_SPEAKER_START, input([], new Set(['k1'])))).toBeNull();
  });
  it('switches to another speaker after 1 s of speech once the current held 3 s', () => {
    expect(
      steps([
        [0, ['k1']],
        [500, ['k2']], // candidate since 500, current held 0.5 s
        [1500, ['k2']], // spoke 1 s but k1 held only 1.5 s
        [3000, ['k2']], // both conditions
        [3250, ['k2', 'k1']],
      ]),
    ).toEqual(['k1', 'k1', 'k1', 'k2', 'k2']);
  });
  it('falls back to the teacher when silence follows a 3 s hold; a speaker who left is replaced at once', () => {
    expect(steps([[0, ['k1']], [1000, []], [2999, []], [3000, []]])).toEqual(['k1', 'k1', 'k1', 't']);
    const first = stepStageSpeaker(STAGE_SPEAKER_START, input(['k1']), 0);
    expect(stepStageSpeaker(first, input(['k2'], new Set(['t', 'k2'])), 250).current).toBe('k2');
  });
  it('a candidate that stops speaking starts again from zero', () => {
    expect(steps([[0, ['k1']], [3000, ['k2']], [3500, ['k1']], [3750, ['k2']], [4500, ['k2']], [4750, ['k2']]])).toEqual([
      'k1', 'k1', 'k1', 'k1', 'k1', 'k2',
    ]);
  });
});

describe('audience plan', () => {
  const tracks = [
    { sid: 'MIC', source: 'microphone' },
    { sid: 'CAM', source: 'camera' },
    { sid: 'SCR', source: 'screen_share' },
  ] as const;
  it('allows everything without a screen lock, with peer cameras and no camera-viewing connection', () => {
    expect(audiencePlan({ staff: [], screen: { sid: 'SCR', open: true }, peerCams: true }, ['k1'], tracks)).toEqual({ all: true });
  });
  it('lists each identity: staff all, cam: only the camera, the others what is not blocked', () => {
    const plan = audiencePlan({ staff: ['t2'], screen: { sid: 'SCR', open: false }, peerCams: false }, ['t2', 'staff:t3', 'cam:t4', 'k1'], tracks);
    expect(plan).toEqual({
      all: false,
      permissions: [
        { identity: 't2', allTracks: true, trackSids: [] },
        { identity: 'staff:t3', allTracks: true, trackSids: [] },
        { identity: 'cam:t4', allTracks: false, trackSids: ['CAM'] },
        { identity: 'k1', allTracks: false, trackSids: ['MIC'] },
      ],
    });
    const camWatch = audiencePlan({ staff: [], screen: null, peerCams: true }, ['cam:t4', 'k1'], tracks.slice(0, 1));
    expect(camWatch).toEqual({
      all: false,
      permissions: [
        { identity: 'cam:t4', allTracks: false, trackSids: [] },
        { identity: 'k1', allTracks: false, trackSids: ['MIC'] },
      ],
    });
  });
});

describe('receive-video changes', () => {
  it('compares with what this client asked for last, not with the track', () => {
    const last = new Map([
      ['a', true],
      ['b', false],
      ['c', true],
    ]);
    const wanted = new Map([
      ['a', true],
      ['b', true],
      ['c', false],
      ['d', true],
      ['e', false],
    ]);
    expect(receiveVideoChanges(last, wanted)).toEqual([
      { sid: 'b', wanted: true },
      { sid: 'c', wanted: false },
      { sid: 'e', wanted: false },
    ]);
  });
});

describe('room media notices and top-bar bars', () => {
  const base: MediaNoticeInput = {
    state: 'connected',
    rejoining: false,
    networkUp: true,
    networkBackAt: null,
    reconnectingSince: null,
    quality: null,
    mediaDownLatched: false,
    now: 100_000,
  };
  it.each([
    ['all well: own quality, 3 when unknown', {}, null, { kind: 'bars', level: 3 }],
    ['own quality', { quality: 2 }, null, { kind: 'bars', level: 2 }],
    ['connecting', { state: 'connecting' }, null, { kind: 'sending' }],
    ['media failed, network up', { state: 'failed', mediaDownLatched: true }, 'mediaDown', { kind: 'none' }],
    ['rejoining, network up', { state: 'idle', rejoining: true, mediaDownLatched: true }, 'mediaDown', { kind: 'none' }],
    ['rejoining while offline', { state: 'idle', rejoining: true, mediaDownLatched: true, networkUp: false }, 'netFlaky', { kind: 'bars', level: 1 }],
    ['media down just after the network came back', { state: 'failed', mediaDownLatched: true, networkBackAt: 95_000 }, null, { kind: 'none' }],
    ['8 s after the network came back', { state: 'failed', mediaDownLatched: true, networkBackAt: 92_000 }, 'mediaDown', { kind: 'none' }],
    ['reconnecting 8 s', { state: 'reconnecting', reconnectingSince: 92_000 }, null, { kind: 'bars', level: 3 }],
    ['reconnecting longer than 8 s', { state: 'reconnecting', reconnectingSince: 91_999 }, 'netFlaky', { kind: 'bars', level: 1 }],
  ] as const)('%s', (_n, patch, notice, bars) => {
    const i = { ...base, ...patch } as MediaNoticeInput;
    expect(mediaNotice(i)).toBe(notice);
    expect(topBars(i)).toEqual(bars);
  });
});
