// A staff device in the test process: the class board of a session read over GraphQL, a sync
// client over a real socket and an engine on it, the way the application builds them.
import WebSocket from 'ws';
import { expect } from 'vitest';
import { BoardEngine, type EngineOptions } from '@norvanta/classroom-kit/board/engine/index';
import { MemoryQueue } from '@norvanta/classroom-kit/board/queue/index';
import { BoardSync, type SyncSocket } from '@norvanta/classroom-kit/board/sync/index';
import { ensureBoardInit } from './boardRead';
import { graphqlRequest } from './schoolServer';

export interface StaffDevice {
  readonly engine: BoardEngine;
  readonly sync: BoardSync;
}

/** Opens the session's class board as `token`'s device, its first page loaded. */
export async function staffBoardDevice(
  url: string,
  token: string,
  deviceKey: string,
  sessionId: string,
  engineOptions: Partial<Omit<EngineOptions, 'sync' | 'viewer' | 'initial'>> = {},
): Promise<StaffDevice> {
  const headers = { Authorization: `Bearer ${token}`, 'X-Norvanta-Device': deviceKey };
  const me = (await graphqlRequest(url, '{ me { id } }', {}, headers)).body.data?.me as { id: string };
  const { init, headSeq } = await ensureBoardInit(url, sessionId, headers);
  const read = async (path: string) => {
    const r = await fetch(`${url}/edu/collab${path}`, { headers: { ...headers, 'X-Requested-With': 'norvanta' } });
    if (!r.ok) throw new Error(`collab ${r.status}`);
    return new Uint8Array(await r.arrayBuffer());
  };
  const sync = new BoardSync({
    boardId: init.id,
    url: `${url.replace(/^http/, 'ws')}/edu/collab`,
    protocols: () => [`bearer.${token}`, 'norvanta.collab.v1'],
    fetchOps: (since, limit, page) => read(`/boards/${init.id}/ops?since=${since}&limit=${limit}${page ? `&page=${encodeURIComponent(page)}` : ''}`),
    fetchSnapshot: (page) => read(`/boards/${init.id}/pages/${encodeURIComponent(page)}/snapshot`),
    initial: { perm: init.perm, currentPageId: init.currentPageId, closed: false, isTeacher: true, headSeq },
    queue: new MemoryQueue(),
    socket: (socketUrl, protocols) => {
      const ws = new WebSocket(socketUrl, protocols);
      ws.binaryType = 'arraybuffer';
      return ws as unknown as SyncSocket;
    },
  });
  const engine = new BoardEngine({ ...engineOptions, sync, viewer: { id: me.id, isTeacher: true }, initial: init });
  engine.bind();
  sync.start();
  await expect.poll(() => engine.page() !== undefined, { timeout: 10_000 }).toBe(true);
  return { engine, sync };
}
