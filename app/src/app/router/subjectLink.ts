/**
 * A subject's own link (`/l/<slug>`): opens the subject's room check when its session is open,
 * otherwise My Day, with a banner that says why when there is something to say.
 */
import type { ApolloClient } from '@apollo/client';
import { ROOM_ENTRY, type RoomEntry } from '../../api';
import { isRoomForbidden, requireResult } from '../../lib/errors';
import { schoolTimeOf } from '../myDay/days';
import { OPEN_BEFORE_MS } from '../myDay/lessonRules';
import type { Flash, FlashNext } from '../signIn/classroomStore';

/** The part of a room entry the subject link acts on. */
export type SubjectEntry = Pick<
  RoomEntry,
  'state' | 'subjectId' | 'subjectName' | 'startsAt' | 'opensAt' | 'next'
>;

export type SubjectEntryResult =
  | { readonly ok: true; readonly entry: SubjectEntry }
  | { readonly ok: false; readonly error: unknown };

export type SubjectLinkOutcome =
  | { readonly kind: 'roomCheck'; readonly subjectId: string }
  | { readonly kind: 'home'; readonly flash: Flash | null };

export const FORBIDDEN_FLASH: Flash = { kind: 'info', title: 's18.flash.forbidden' };

/** When the room opens: the server's time, else a quarter of an hour before the start. */
function opensAtOf(entry: SubjectEntry): string | null {
  if (entry.opensAt) return entry.opensAt;
  const starts = entry.startsAt ? Date.parse(entry.startsAt) : Number.NaN;
  return Number.isNaN(starts) ? null : new Date(starts - OPEN_BEFORE_MS).toISOString();
}

function nextOf(entry: SubjectEntry): FlashNext | null {
  const { next } = entry;
  return next === null
    ? null
    : { date: next.date, startsAt: next.startsAt, name: next.subjectName, className: next.className };
}

/**
 * The home banner for an entry that is not open: not yet, ended, or no lesson today. `subject`
 * names the class in the sentence (the subject's name unless the caller has a fuller one).
 */
export function entryFlashOf(entry: SubjectEntry, subject: string = entry.subjectName): Flash | null {
  switch (entry.state) {
    case 'NOT_YET': {
      const opensAt = opensAtOf(entry);
      if (opensAt === null) return null;
      return { kind: 'info', title: 's18.flash.notYet', vars: { subject, time: schoolTimeOf(opensAt) }, next: nextOf(entry) };
    }
    case 'ENDED':
      return { kind: 'info', title: 's18.flash.ended', vars: { subject }, next: nextOf(entry) };
    case 'NO_LESSON_TODAY':
      return { kind: 'info', title: 's18.flash.noLesson', vars: { subject }, next: nextOf(entry) };
    default:
      return null;
  }
}

/**
 * Where the link goes. A class only for its own teachers and students says so on My Day; any
 * other failure goes home without a banner; an open session goes to its room check.
 */
export function subjectLinkOutcomeOf(result: SubjectEntryResult): SubjectLinkOutcome {
  if (!result.ok) return { kind: 'home', flash: isRoomForbidden(result.error) ? FORBIDDEN_FLASH : null };
  if (result.entry.state === 'OPEN') return { kind: 'roomCheck', subjectId: result.entry.subjectId };
  return { kind: 'home', flash: entryFlashOf(result.entry) };
}

/** Reads the room entry of a subject link from the server (never from the cache). */
export async function readSubjectEntry(
  client: Pick<ApolloClient, 'query'>,
  slug: string,
): Promise<SubjectEntryResult> {
  try {
    const { data } = await client.query({ query: ROOM_ENTRY, variables: { slug }, fetchPolicy: 'network-only' });
    return { ok: true, entry: requireResult(data?.roomEntry) };
  } catch (error) {
    return { ok: false, error };
  }
}
