/**
 * The board's two HTTP reads (ops since a seq, and one page's snapshot), with the same headers
 * and credentials as every GraphQL request of this shell.
 */
import {
  credentialsOf,
  pageHeaderSource,
  requestFactsOf,
  requestHeadersOf,
  type HeaderSource,
} from '../../app/graphql/headers';
import { newRequestId } from '../../app/graphql/requestId';
import { COLLAB_HTTP } from '../shell';

export interface CollabHttpDeps {
  /** Base of the reads: the GraphQL URL with `/graphql` replaced by `/collab`. */
  readonly base: string;
  readonly headers: HeaderSource;
  readonly requestId: () => string;
  readonly fetch: typeof fetch;
}

export const pageCollabHttp: CollabHttpDeps = {
  base: COLLAB_HTTP,
  headers: pageHeaderSource,
  requestId: () => newRequestId(),
  fetch: (input, init) => globalThis.fetch(input, init),
};

export function collabOpsUrl(base: string, boardId: string, since: number, limit: number, pageId?: string): string {
  const page = pageId ? `&page=${encodeURIComponent(pageId)}` : '';
  return `${base}/boards/${encodeURIComponent(boardId)}/ops?since=${since}&limit=${limit}${page}`;
}

export function collabSnapshotUrl(base: string, boardId: string, pageId: string): string {
  return `${base}/boards/${encodeURIComponent(boardId)}/pages/${encodeURIComponent(pageId)}/snapshot`;
}

/** GET of a binary body; a non-2xx answer fails with "collab <status>". */
export async function fetchCollabBytes(url: string, deps: CollabHttpDeps = pageCollabHttp): Promise<Uint8Array> {
  const facts = await requestFactsOf(deps.headers, deps.requestId());
  const response = await deps.fetch(url, {
    method: 'GET',
    headers: requestHeadersOf(deps.headers.shell, facts),
    credentials: credentialsOf(deps.headers.shell),
  });
  if (!response.ok) throw new Error(`collab ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** The two reads of one board, as the sync client takes them. */
export function collabReads(boardId: string, deps: CollabHttpDeps = pageCollabHttp) {
  return {
    fetchOps: (since: number, limit: number, pageId?: string) =>
      fetchCollabBytes(collabOpsUrl(deps.base, boardId, since, limit, pageId), deps),
    fetchSnapshot: (pageId: string) => fetchCollabBytes(collabSnapshotUrl(deps.base, boardId, pageId), deps),
  };
}
