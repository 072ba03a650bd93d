/**
 * The normalised cache's identity rules. Types not named here use `__typename` + `id`.
 */
import { InMemoryCache, type FieldMergeFunction, type TypePolicies } from '@apollo/client';

/** What a name field remembers about its object across whole-object overwrites. */
export interface NameMemory {
  known?: string;
}

/**
 * Several back-end views build a person with an empty name when they cannot look the account
 * up. An empty name never replaces a known one: the existing value, else the name remembered
 * for this object, else "". A non-empty name is stored and remembered.
 */
export function keepKnownName(
  existing: string | null | undefined,
  incoming: string | null | undefined,
  memory: NameMemory,
): string {
  if (incoming) {
    memory.known = incoming;
    return incoming;
  }
  return existing || memory.known || '';
}

const mergeKnownName: FieldMergeFunction<string | null | undefined, string | null | undefined> = (
  existing,
  incoming,
  { storage },
) => keepKnownName(existing, incoming, storage as NameMemory);

export const CLASSROOM_TYPE_POLICIES: TypePolicies = {
  School: { keyFields: ['code'] },
  MyDay: { keyFields: ['date'] },
  Lesson: { keyFields: false },
  Device: { keyFields: ['id'] },
  RoomPerson: {
    fields: {
      fullName: { merge: mergeKnownName },
      givenName: { merge: mergeKnownName },
    },
  },
  // The server's order is authoritative: these lists are replaced whole, never merged.
  Board: { fields: { pages: { merge: false } } },
  BreakoutGroup: { fields: { members: { merge: false } } },
  GroupActivity: { fields: { unassigned: { merge: false } } },
};

export function createClassroomCache(): InMemoryCache {
  return new InMemoryCache({ typePolicies: CLASSROOM_TYPE_POLICIES });
}
