/**
 * Entering a class from a card (My Day and lesson preparation): one entry at a time, the card
 * shows "entering" and, on a failure, its own error; the rest of the screen stays usable.
 */
import { createStore, type Store } from '@norvanta/classroom-kit';
import type { Lesson } from '../../api';
import { failureOf } from '../../lib/errors';
import { enterKey } from './lessonRules';

export interface EnterSnapshot {
  /** The card being entered (`enterKey`). */
  readonly entering: string | null;
  /** The card whose last entry failed, and how. */
  readonly failed: { readonly key: string; readonly kind: 'network' | 'server' } | null;
}

export type EnterableLesson = Pick<Lesson, 'subjectId' | 'channelSessionId'>;

export interface EnterLessonDeps {
  /** Remembers the card's session for the room check (`pick`). */
  pick(subjectId: string, sessionId: string | null): void;
  /** Reads the room entry from the server (never from the cache). */
  readEntry(lesson: EnterableLesson): Promise<unknown>;
  /** The entry was read: the room check may reuse it instead of asking again. */
  entered(subjectId: string): void;
  /** Goes to the subject's room check. */
  go(subjectId: string): void;
}

export interface EnterLesson extends Store<EnterSnapshot> {
  enter(lesson: EnterableLesson): void;
  /** Late answers change nothing after this. */
  stop(): void;
}

const IDLE: EnterSnapshot = { entering: null, failed: null };

export function createEnterLesson(deps: EnterLessonDeps): EnterLesson {
  const store = createStore(IDLE);
  // Set synchronously: a double click enters once.
  let locked = false;
  let stopped = false;

  const publish = (next: EnterSnapshot): void => store.set(next);

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    enter(lesson) {
      if (locked || stopped) return;
      locked = true;
      const key = enterKey(lesson);
      publish({ entering: key, failed: null });
      deps.pick(lesson.subjectId, lesson.channelSessionId);
      let read: Promise<unknown>;
      try {
        read = deps.readEntry(lesson);
      } catch (error) {
        read = Promise.reject(error);
      }
      read.then(
        () => {
          if (stopped) return;
          deps.entered(lesson.subjectId);
          // The page is leaving; the card stays "entering" until it has gone.
          deps.go(lesson.subjectId);
        },
        (error: unknown) => {
          if (stopped) return;
          locked = false;
          publish({ entering: null, failed: { key, kind: failureOf(error) } });
        },
      );
    },
    stop() {
      stopped = true;
    },
  };
}
