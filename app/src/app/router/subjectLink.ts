/**
 * A subject's own link (`/l/<slug>`): opens the subject's room check when its session is open,
 * otherwise My Day, with a banner that says why when there is something to say.
 */
import type { ApolloClient } from '@apollo/client';
import { isRoomForbidden } from '../../lib/errors';
import type { Flash } from '../signIn/classroomStore';

/** The part of a room entry the subject link acts on. */
export interface SubjectEntry {
  readonly state: string;
  readonly subjectId: string;
}

export type SubjectEntryResult =
  | { readonly ok: true; readonly entry: SubjectEntry }
  | { readonly ok: false; readonly error: unknown };

export type SubjectLinkOutcome =
  | { readonly kind: 'roomCheck'; readonly subjectId: string }
  | { readonly kind: 'home'; readonly flash: Flash | null };

const FORBIDDEN_FLASH: Flash = { kind: 'info', title: 's18.flash.forbidden' };

/**
 * Where the link goes. A class only for its own teachers and students says so on My Day; any
 * other failure goes home without a banner; an open session goes to its room check.
 */
export function subjectLinkOutcomeOf(result: SubjectEntryResult): SubjectLinkOutcome {
  if (!result.ok) return { kind: 'home', flash: isRoomForbidden(result.error) ? FORBIDDEN_FLASH : null };
  if (result.entry.state === 'OPEN') return { kind: 'roomCheck', subjectId: result.entry.subjectId };
  // The not-yet, ended and no-lesson banners name the subject and the next session; they come
  // with My Day's room entry.
  return { kind: 'home', flash: null };
}

/** The contract has no room entry read yet. */
export class RoomEntryUnavailableError extends Error {
  constructor() {
    super('room entry is not part of the classroom contract yet');
    this.name = 'RoomEntryUnavailableError';
  }
}

/**
 * Reads the room entry of a subject link (network only). The classroom contract does not carry
 * the room entry yet, so every read ends as a failure that leads home without a banner.
 */
export async function readSubjectEntry(
  _client: Pick<ApolloClient, 'query'>,
  _slug: string,
): Promise<SubjectEntryResult> {
  return { ok: false, error: new RoomEntryUnavailableError() };
}
