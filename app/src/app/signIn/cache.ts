/**
 * The sign-in flow's touches on the GraphQL cache.
 */
import type { ApolloClient } from '@apollo/client';
import { ME, SCHOOL_BY_CODE, SCHOOL_BY_HOST, type School } from '../../api';
import { EmptyResultError } from '../../lib/errors';

/** Every entry resets the cache so that nothing of a previous session survives. */
export async function resetCache(client: ApolloClient): Promise<void> {
  try {
    await client.resetStore();
  } catch (error) {
    console.warn('[signIn] không xoá được bộ nhớ đệm', error);
  }
}

/** A new sign-in makes the previous session's signed-out reason obsolete. */
export function forgetCachedSignedOutReason(client: ApolloClient): void {
  client.cache.updateQuery({ query: ME }, (data) =>
    data && data.signedOutReason !== null ? { ...data, signedOutReason: null } : data,
  );
}

/** The school with this code (null when none has it), read from the server. */
export async function findSchool(client: ApolloClient, code: string): Promise<School | null> {
  const { data } = await client.query({
    query: SCHOOL_BY_CODE,
    variables: { code },
    fetchPolicy: 'network-only',
  });
  if (data === undefined) throw new EmptyResultError();
  return data.schoolByCode;
}

/** Browser: the school of the page's address (null when the address is not a school's). */
export async function findHostSchool(client: ApolloClient): Promise<School | null> {
  const { data } = await client.query({ query: SCHOOL_BY_HOST, fetchPolicy: 'network-only' });
  if (data === undefined) throw new EmptyResultError();
  return data.schoolByHost;
}
