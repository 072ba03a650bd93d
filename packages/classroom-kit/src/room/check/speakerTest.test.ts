import { describe, expect, it } from 'vitest';
import { createSpeakerTest, type SpeakerMemory, type TunePlayer } from './speakerTest';

function player(allowed = true) {
  const played: (string | null)[] = [];
  const p: TunePlayer & { played: typeof played; allow(): void } = {
    played,
    allowed: () => allowed,
    allow: () => (allowed = true),
    unlock: async () => void (allowed = true),
    play: async (id) => void played.push(id),
    close: () => undefined,
  };
  return p;
}

const memoryOf = (items: Record<string, string> = {}): SpeakerMemory & { items: Record<string, string> } => ({
  items,
  getItem: (k) => items[k] ?? null,
  setItem: (k, v) => void (items[k] = v),
  removeItem: (k) => void delete items[k],
});
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the speaker test', () => {
  it('a confirmed output is not asked again; another output asks again; "no" forgets it', async () => {
    const memory = memoryOf();
    const tune = player();
    const first = createSpeakerTest({ player: tune, memory, outputs: async () => ['default', 'hp', 'usb'] });
    await settle();
    expect(first.getSnapshot()).toMatchObject({ status: 'ask', output: null, outputs: ['hp', 'usb'] });
    first.heard();
    expect(memory.items).toEqual({ 'norvanta.edu.spkOk:default': '1' });

    const again = createSpeakerTest({ player: tune, memory, outputs: async () => ['hp', 'usb'] });
    await settle();
    expect(again.getSnapshot().status).toBe('ok');
    expect(tune.played).toEqual([null]);

    again.nextOutput();
    await settle();
    expect(again.getSnapshot()).toMatchObject({ status: 'ask', output: 'hp' });
    again.notHeard();
    expect(again.getSnapshot().status).toBe('err');
    again.nextOutput();
    await settle();
    expect(tune.played).toEqual([null, 'hp', 'usb']);
    again.heard();
    first.notHeard();
    expect(memory.items).toEqual({ 'norvanta.edu.spkOk:usb': '1' });
  });

  it('waits for audio to be allowed, and "Phát lại" is the gesture that plays it', async () => {
    const tune = player(false);
    const test = createSpeakerTest({ player: tune, memory: memoryOf(), outputs: async () => [] });
    await settle();
    expect(test.getSnapshot()).toMatchObject({ status: 'preparing', blocked: true });
    test.playAgain();
    await settle();
    await settle();
    expect(test.getSnapshot()).toMatchObject({ status: 'ask', blocked: false });
    expect(tune.played).toEqual([null]);
  });

  it('asks every time where local storage cannot be used', async () => {
    const broken: SpeakerMemory = {
      getItem: () => { throw new Error('denied'); },
      setItem: () => { throw new Error('denied'); },
      removeItem: () => { throw new Error('denied'); },
    };
    const tune = player();
    const test = createSpeakerTest({ player: tune, memory: broken, outputs: async () => [] });
    await settle();
    test.heard();
    expect(test.getSnapshot().status).toBe('ok');
    const next = createSpeakerTest({ player: tune, memory: broken, outputs: async () => [] });
    await settle();
    expect(next.getSnapshot().status).toBe('ask');
  });
});
