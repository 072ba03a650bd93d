/**
 * Lesson preparation as My Day shows it under a card. Preparation belongs to the earliest
 * session of a subject on a date; later sessions of that subject and date share it.
 */
import type { Lesson } from '../../api';
import { keyed, type Message } from '../../i18n';
import { isStaffRole } from './lessonRules';

type Owned = Pick<Lesson, 'subjectId' | 'date' | 'startsAt' | 'startTime'>;

/** Teachers and assistants prepare; students do not. */
export function canPrepare(lesson: Pick<Lesson, 'role'>): boolean {
  return isStaffRole(lesson.role);
}

/** Teacher and assistant cards have a preparation footer until their session has ended. */
export function hasPrepFooter(lesson: Pick<Lesson, 'role' | 'entry'>): boolean {
  return canPrepare(lesson) && lesson.entry.state !== 'ENDED';
}

/**
 * Null when `lesson` owns its preparation; otherwise the start time ("HH:MM") of the session of
 * the same subject and date that does.
 */
export function prepOwnerTime<L extends Owned>(lesson: L, lessons: readonly L[]): string | null {
  let owner: L = lesson;
  for (const other of lessons) {
    if (other.subjectId !== lesson.subjectId || other.date !== lesson.date) continue;
    if (Date.parse(other.startsAt) < Date.parse(owner.startsAt)) owner = other;
  }
  return owner === lesson ? null : owner.startTime;
}

/**
 * The one card of today whose preparation counts are shown: the first in display order that the
 * user can prepare, that has not ended and that owns its preparation.
 */
export function nextPreparable<L extends Lesson>(ordered: readonly L[]): L | null {
  return (
    ordered.find(
      (lesson) =>
        hasPrepFooter(lesson) && prepOwnerTime(lesson, ordered) === null,
    ) ?? null
  );
}

export interface PrepLine {
  /** Shown joined by " · ". */
  readonly parts: readonly Message[];
  /** Some materials could not be converted. */
  readonly warning: boolean;
}

export interface PrepLineFacts {
  /** The owner's start time when this card shares another session's preparation. */
  readonly sharedWith: string | null;
  /** This is the next card to prepare: its lesson title and counts are shown. */
  readonly counts: boolean;
}

/**
 * The line under the preparation button: the shared note; for the next card to prepare its
 * lesson title and the number of materials; then the materials' state, the worst first (ready
 * materials are not repeated when the counts are shown).
 */
export function prepLine(
  lesson: Pick<Lesson, 'title' | 'source' | 'prepBoard'>,
  facts: PrepLineFacts,
): PrepLine {
  const parts: Message[] = [];
  if (facts.sharedWith !== null) {
    parts.push(keyed('s18.prepShared', { time: facts.sharedWith }));
    return { parts, warning: false };
  }
  const materials = lesson.prepBoard?.prepMaterials ?? { ready: 0, converting: 0, failed: 0 };
  if (facts.counts) {
    const title = lesson.title?.trim() ?? '';
    // A channel session's title is already the card's heading.
    if (title !== '' && lesson.source !== 'CHANNEL') parts.push({ text: title });
    parts.push(keyed('prepCountsMat', { n: materials.ready + materials.converting + materials.failed }));
  }
  let warning = false;
  if (materials.failed > 0) {
    parts.push(keyed('s18.prepMatFailed', { n: materials.failed }));
    warning = true;
  } else if (materials.converting > 0) {
    parts.push(keyed('s18.prepMatConverting', { n: materials.converting }));
  } else if (materials.ready > 0 && !facts.counts) {
    parts.push(keyed('s18.prepMatReady', { n: materials.ready }));
  }
  return { parts, warning };
}
