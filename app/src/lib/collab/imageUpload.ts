/**
 * Images on the board: a signed upload slot per image, the PUT to storage, and the signed view
 * URL. Every read goes to the network on its own: several images of the same size dropped at
 * once must each get their own asset, and signed URLs expire.
 */
import type { ApolloClient } from '@apollo/client';
import { CLASSROOM_BOARD_UPLOAD_URL, CLASSROOM_COMPLETE_BOARD_UPLOAD } from '../../api/board';
import { EmptyResultError } from '../errors';

/** Each read on its own: from the network, not cached, never shared with an identical one in flight. */
const ALONE = { fetchPolicy: 'no-cache', context: { queryDeduplication: false } } as const;

/** Header lines "Name: value", split at the first colon and trimmed; lines without a colon are ignored. */
export function parsePutHeaders(lines: readonly string[]): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const name = line.slice(0, colon).trim();
    if (name === '') continue;
    headers[name] = line.slice(colon + 1).trim();
  }
  return headers;
}

export interface UploadedImage {
  readonly assetId: string;
  readonly url: string;
}

export type PutFetch = (url: string, init: RequestInit) => Promise<Response>;

const pagePut: PutFetch = (url, init) => globalThis.fetch(url, init);

export function imageUploader(client: ApolloClient, boardId: string, put: PutFetch = pagePut) {
  return async (file: Blob): Promise<UploadedImage> => {
    const slot = await client.query({
      query: CLASSROOM_BOARD_UPLOAD_URL,
      variables: { boardId, mime: file.type, bytes: file.size },
      ...ALONE,
    });
    const target = slot.data?.boardUploadUrl;
    if (!target) throw new EmptyResultError();
    // The body goes as bytes: a Blob would add its own Content-Type to the signed request.
    const response = await put(target.putUrl, {
      method: 'PUT',
      headers: parsePutHeaders(target.putHeaders),
      body: await file.arrayBuffer(),
      credentials: 'omit',
    });
    if (!response.ok) throw new Error(`PUT ${response.status}`);
    const done = await client.query({ query: CLASSROOM_COMPLETE_BOARD_UPLOAD, variables: { assetId: target.assetId }, ...ALONE });
    const url = done.data?.completeBoardUpload;
    if (!url) throw new EmptyResultError();
    return { assetId: target.assetId, url };
  };
}

/** The signed view URL of a board image, asked again each time (signed URLs expire). */
export function assetUrlResolver(client: ApolloClient) {
  return async (assetId: string): Promise<string> => {
    const done = await client.query({ query: CLASSROOM_COMPLETE_BOARD_UPLOAD, variables: { assetId }, ...ALONE });
    const url = done.data?.completeBoardUpload;
    if (!url) throw new EmptyResultError();
    return url;
  };
}
