/**
 * Last-click-wins for a switch: the control shows the wanted value at once, one request is in
 * flight at a time, and when it returns the latest wanted value is sent if it differs from the
 * one just sent. An error drops the wanted value, so the control shows the server's value again.
 */
import { createStore } from '@norvanta/classroom-kit';

export interface LastWinsSnapshot<T> {
  /** The value the user asked for and the server has not confirmed yet; null when none. */
  readonly wanted: { readonly value: T } | null;
  /** A request is in flight. */
  readonly busy: boolean;
}

export interface LastWinsOptions<T> {
  /** Sends one value to the server. */
  readonly send: (value: T) => Promise<unknown>;
  /** Runs when a send fails, after the wanted value was dropped. */
  readonly onError?: (error: unknown, value: T) => void;
  readonly equals?: (a: T, b: T) => boolean;
}

/** What the control shows: the wanted value while there is one, else the server's. */
export function shownValue<T>(snapshot: LastWinsSnapshot<T>, serverValue: T): T {
  return snapshot.wanted === null ? serverValue : snapshot.wanted.value;
}

export class LastWins<T> {
  private readonly store = createStore<LastWinsSnapshot<T>>({ wanted: null, busy: false });
  private stopped = false;
  private readonly equals: (a: T, b: T) => boolean;

  constructor(private readonly options: LastWinsOptions<T>) {
    this.equals = options.equals ?? Object.is;
  }

  readonly subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  readonly getSnapshot = (): LastWinsSnapshot<T> => this.store.getSnapshot();

  private get snapshot(): LastWinsSnapshot<T> {
    return this.store.getSnapshot();
  }

  set(value: T): void {
    if (this.stopped) return;
    if (this.snapshot.busy) {
      // Sent when the request in flight returns, if it still differs then.
      this.publish({ wanted: { value }, busy: true });
    } else {
      this.send({ value });
    }
  }

  /** Answers still in flight change nothing after this. */
  stop(): void {
    this.stopped = true;
  }

  private send(wanted: { readonly value: T }): void {
    const sent = wanted.value;
    if (this.snapshot.wanted !== wanted || !this.snapshot.busy) this.publish({ wanted, busy: true });
    let request: Promise<unknown>;
    try {
      request = Promise.resolve(this.options.send(sent));
    } catch (error) {
      request = Promise.reject(error);
    }
    request.then(
      () => {
        if (this.stopped) return;
        const now = this.snapshot.wanted;
        if (now !== null && !this.equals(now.value, sent)) {
          this.send(now);
        } else {
          this.publish({ wanted: null, busy: false });
        }
      },
      (error: unknown) => {
        if (this.stopped) return;
        this.publish({ wanted: null, busy: false });
        this.options.onError?.(error, sent);
      },
    );
  }

  private publish(next: LastWinsSnapshot<T>): void {
    this.store.set(next);
  }
}
