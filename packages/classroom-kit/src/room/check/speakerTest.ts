/**
 * The speaker item of the device check: a built-in tune of four triangle-wave notes played
 * through the chosen output, then the question whether it was heard. A "yes" is remembered per
 * output device in local storage, so that output is not asked about again.
 */
import { createStore, type Store } from '../../logic/store';
import { speakerMemoryKey, type SpeakerStatus } from './checkRules';

/** C5, E5, G5, C6. */
export const TUNE_NOTES_HZ = [523.25, 659.25, 783.99, 1046.5] as const;
export const TUNE_STEP_S = 0.45;
export const TUNE_PEAK_GAIN = 0.25;

/** Where confirmations are kept; null where local storage is unavailable (then every check asks). */
export type SpeakerMemory = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;

export function heardBefore(memory: SpeakerMemory, deviceId: string | null): boolean {
  try {
    return memory?.getItem(speakerMemoryKey(deviceId)) === '1';
  } catch {
    return false;
  }
}

function remember(memory: SpeakerMemory, deviceId: string | null, heard: boolean): void {
  try {
    if (heard) memory?.setItem(speakerMemoryKey(deviceId), '1');
    else memory?.removeItem(speakerMemoryKey(deviceId));
  } catch {
    // Nothing is remembered: the next check asks again.
  }
}

/** An output element that can be routed to a device (the web view's `setSinkId`). */
type SinkElement = HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };

export interface TunePlayer {
  /** Whether the page may play audio now. */
  allowed(): boolean;
  /** A user gesture: asks the page to allow audio. */
  unlock(): Promise<void>;
  /** Plays the tune on `deviceId` (null: the default output); resolves when it has been scheduled. */
  play(deviceId: string | null): Promise<void>;
  close(): void;
}

/** The tune over Web Audio; routed through an audio element when an output is chosen. */
export function webTunePlayer(makeContext: () => AudioContext, makeElement: () => SinkElement): TunePlayer {
  let made: AudioContext | null = null;
  try {
    made = makeContext();
  } catch {
    // No Web Audio: the tune never plays and the speaker item waits for "Phát lại".
  }
  let element: SinkElement | null = null;
  return {
    allowed: () => made?.state === 'running',
    unlock: () => made?.resume() ?? Promise.reject(new Error('no audio')),
    async play(deviceId) {
      const context = made;
      if (context === null) throw new Error('no audio');
      let target: AudioNode = context.destination;
      if (deviceId !== null) {
        const stream = context.createMediaStreamDestination();
        element?.pause();
        element = makeElement();
        element.srcObject = stream.stream;
        if (typeof element.setSinkId === 'function') await element.setSinkId(deviceId);
        await element.play();
        target = stream;
      }
      const start = context.currentTime + 0.05;
      TUNE_NOTES_HZ.forEach((hz, index) => {
        const at = start + index * TUNE_STEP_S;
        const oscillator = context.createOscillator();
        const gain = context.createGain();
        oscillator.type = 'triangle';
        oscillator.frequency.value = hz;
        gain.gain.setValueAtTime(0, at);
        gain.gain.linearRampToValueAtTime(TUNE_PEAK_GAIN, at + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.001, at + TUNE_STEP_S * 0.95);
        oscillator.connect(gain).connect(target);
        oscillator.start(at);
        oscillator.stop(at + TUNE_STEP_S);
      });
    },
    close() {
      element?.pause();
      void made?.close().catch(() => undefined);
    },
  };
}

export interface SpeakerSnapshot {
  readonly status: SpeakerStatus;
  /** Audio may not play yet: "Phát lại" is the gesture that unlocks it. */
  readonly blocked: boolean;
  /** The output in use; null is the default output. */
  readonly output: string | null;
  /** Outputs to choose from, without `default`. */
  readonly outputs: readonly string[];
}

export interface SpeakerTest extends Store<SpeakerSnapshot> {
  /** "Có, nghe rõ". */
  heard(): void;
  /** "Không nghe thấy". */
  notHeard(): void;
  /** "Phát lại" (also the gesture that lets audio play). */
  playAgain(): void;
  /** "Chọn loa khác": the next output in the list, played and asked again. */
  nextOutput(): void;
  /** Starts the tune if it was waiting for audio to be allowed. */
  audioUnlocked(): void;
  stop(): void;
}

export interface SpeakerTestDeps {
  readonly player: TunePlayer;
  readonly memory: SpeakerMemory;
  /** The machine's audio outputs' ids. */
  readonly outputs: () => Promise<readonly string[]>;
}

export function createSpeakerTest(deps: SpeakerTestDeps): SpeakerTest {
  let stopped = false;
  let playing = 0;
  const store = createStore<SpeakerSnapshot>({ status: 'preparing', blocked: false, output: null, outputs: [] });
  const patch = (change: Partial<SpeakerSnapshot>): void => {
    if (!stopped) store.set({ ...store.getSnapshot(), ...change });
  };

  const play = (): void => {
    const run = ++playing;
    if (!deps.player.allowed()) {
      patch({ status: 'preparing', blocked: true });
      return;
    }
    patch({ status: 'preparing', blocked: false });
    deps.player.play(store.getSnapshot().output).then(
      () => {
        if (run === playing) patch({ status: 'ask' });
      },
      () => {
        if (run === playing) patch({ status: 'ask' });
      },
    );
  };

  const check = (): void => {
    if (heardBefore(deps.memory, store.getSnapshot().output)) patch({ status: 'ok', blocked: false });
    else play();
  };

  void deps.outputs().then(
    (ids) => patch({ outputs: ids.filter((id) => id !== 'default' && id !== '') }),
    () => undefined,
  );
  check();

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    heard() {
      remember(deps.memory, store.getSnapshot().output, true);
      patch({ status: 'ok' });
    },
    notHeard() {
      remember(deps.memory, store.getSnapshot().output, false);
      patch({ status: 'err' });
    },
    playAgain() {
      if (stopped) return;
      if (deps.player.allowed()) play();
      else void deps.player.unlock().then(() => !stopped && play(), () => undefined);
    },
    nextOutput() {
      const { outputs, output } = store.getSnapshot();
      if (outputs.length === 0) return;
      const at = output === null ? -1 : outputs.indexOf(output);
      patch({ output: outputs[(at + 1) % outputs.length]! });
      play();
    },
    audioUnlocked() {
      const { status, blocked } = store.getSnapshot();
      if (blocked && status === 'preparing') play();
    },
    stop() {
      stopped = true;
      playing++;
      deps.player.close();
    },
  };
}
