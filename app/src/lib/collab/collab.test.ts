import { describe, expect, it, vi } from 'vitest';
import type { BoardData, BoardPageData } from '../../api/board';
import { createClassroomClient } from '../../app/graphql/client';
import type { HeaderSource } from '../../app/graphql/headers';
import { boardInitOf } from './boardInit';
import { collabReads, type CollabHttpDeps } from './collabHttp';
import { createBoardSync, createFlushSync, type CollabDeps } from './createBoardSync';
import { imageUploader, parsePutHeaders } from './imageUpload';

const desktop: HeaderSource = {
  shell: 'desktop',
  getToken: async () => 'tok',
  getDeviceKey: async () => 'dev-key',
  schoolCode: () => 'never-sent',
};

const browser: HeaderSource = {
  shell: 'browser',
  getToken: () => Promise.reject(new Error('no token in the browser')),
  getDeviceKey: () => Promise.reject(new Error('no device key in the browser')),
  schoolCode: () => 'thpt-a',
};

function page(over: Partial<BoardPageData> = {}): BoardPageData {
  return {
    id: 'p1',
    idx: 0,
    clearedSeq: 0,
    deletedSeq: 0,
    thumbnailUrl: null,
    assigned: false,
    backgroundUrl: null,
    title: null,
    background: null,
    broadcastId: null,
    dueAt: null,
    workDoneAt: null,
    workDoneLate: null,
    withdrawn: null,
    sourceIdx: null,
    shareId: null,
    link: null,
    ...over,
  };
}

function board(over: Partial<BoardData> = {}): BoardData {
  return {
    id: 'b1',
    sessionId: 's1',
    pages: [page()],
    currentPageId: 'p1',
    writers: ['u1'],
    writersAuto: true,
    stageAccountId: null,
    permissionVersion: 7,
    followTeacher: true,
    showAuthors: true,
    spotlightSound: false,
    readAloud: true,
    mathFamily: 'PHYSICS',
    headSeq: 42,
    closedAt: null,
    canWrite: true,
    visible: false,
    kind: 'BOARD',
    ownerId: null,
    title: null,
    parentBoardId: null,
    tabIdx: null,
    sourcePageCount: null,
    stage: { kind: 'MATERIAL', boardId: 'tab1', shareId: null, sharerId: 'u9', changedBy: 't1' },
    groupId: null,
    groupEnded: null,
    ...over,
  };
}

describe('the board HTTP reads', () => {
  const recorder = (status = 200) => {
    const sent: { url: string; init: RequestInit }[] = [];
    const fetch = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
      sent.push({ url: String(url), init: init ?? {} });
      return new Response(new Uint8Array([1, 2, 3]), { status });
    });
    return { sent, fetch: fetch as unknown as typeof globalThis.fetch };
  };
  const deps = (headers: HeaderSource, fetch: typeof globalThis.fetch): CollabHttpDeps => ({
    base: 'https://api.test/edu/collab',
    headers,
    requestId: () => 'w-1',
    fetch,
  });

  it.each([
    ['ops of all pages', (r: ReturnType<typeof collabReads>) => r.fetchOps(4, 500), 'https://api.test/edu/collab/boards/b%2F1/ops?since=4&limit=500'],
    ['ops of one page', (r: ReturnType<typeof collabReads>) => r.fetchOps(0, 2000, 'p 1/x'), 'https://api.test/edu/collab/boards/b%2F1/ops?since=0&limit=2000&page=p%201%2Fx'],
    ['a snapshot', (r: ReturnType<typeof collabReads>) => r.fetchSnapshot('p?1'), 'https://api.test/edu/collab/boards/b%2F1/pages/p%3F1/snapshot'],
  ])('reads %s at the encoded address', async (_name, read, url) => {
    const r = recorder();
    const bytes = await read(collabReads('b/1', deps(desktop, r.fetch)));
    expect([...bytes]).toEqual([1, 2, 3]);
    expect(r.sent[0]?.url).toBe(url);
  });

  it.each([
    ['desktop', desktop, { authorization: 'Bearer tok', 'x-norvanta-device': 'dev-key' }, 'omit'],
    ['browser', browser, { 'x-norvanta-surface': 'classroom', 'x-norvanta-school': 'thpt-a' }, 'include'],
  ] as const)('carries the %s headers and credentials', async (_shell, source, expected, credentials) => {
    const r = recorder();
    await collabReads('b1', deps(source, r.fetch)).fetchOps(0, 500);
    const headers = Object.fromEntries([...new Headers(r.sent[0]?.init.headers).entries()].map(([k, v]) => [k.toLowerCase(), v]));
    expect(headers).toEqual({ 'x-requested-with': 'norvanta', 'x-request-id': 'w-1', ...expected });
    expect(r.sent[0]?.init.credentials).toBe(credentials);
  });

  it('fails with "collab <status>" on a non-2xx answer', async () => {
    const r = recorder(503);
    await expect(collabReads('b1', deps(desktop, r.fetch)).fetchSnapshot('p1')).rejects.toThrow('collab 503');
  });
});

describe('boardInitOf', () => {
  it('maps the permission, pages, current page and closed flag', () => {
    const init = boardInitOf(
      board({
        stageAccountId: 'u1',
        closedAt: '2026-01-01T00:00:00Z',
        currentPageId: null,
        pages: [
          page({ id: 'a', idx: 0, deletedSeq: 12, background: 'CHALK_GREEN_GRID', thumbnailUrl: '/t/a.png' }),
          page({
            id: 'b',
            idx: 1,
            assigned: true,
            title: 'Bài 2',
            background: 'SOMETHING_NEW',
            broadcastId: 'r1',
            dueAt: '2026-03-01T10:00:00.000Z',
            workDoneAt: 'not a time',
            workDoneLate: false,
            withdrawn: true,
            sourceIdx: 3,
            shareId: 'sh1',
            link: { boardId: 'tab1', pageId: 'src', sourceIdx: 4, thumbnailUrl: '/t/src.png' },
          }),
        ],
      }),
      1234,
    );
    expect(init).toEqual({
      id: 'b1',
      serverNow: 1234,
      currentPageId: '',
      closed: true,
      perm: { writers: ['u1'], auto: true, stage: 'u1', version: 7 },
      pages: [
        { id: 'a', idx: 0, deleted: true, assigned: false, thumbnailUrl: '/t/a.png', background: 'chalk_green_grid' },
        {
          id: 'b',
          idx: 1,
          deleted: false,
          assigned: true,
          title: 'Bài 2',
          background: 'plain',
          broadcastId: 'r1',
          dueAtMs: Date.UTC(2026, 2, 1, 10),
          doneLate: false,
          withdrawn: true,
          sourceIdx: 3,
          shareId: 'sh1',
          link: { boardId: 'tab1', pageId: 'src', sourceIdx: 4, thumb: '/t/src.png' },
        },
      ],
    });
  });
});

describe('board connections', () => {
  const deps = (queue = vi.fn()): CollabDeps => ({
    url: 'wss://api.test/edu/collab',
    protocols: async () => ['norvanta.collab.v1'],
    http: { base: 'https://api.test/edu/collab', headers: desktop, requestId: () => 'w-1', fetch: vi.fn() as never },
    sole: true,
    queue,
  });

  it('starts from the board read: options, visibility, follow, stage without seq, the sole queue', () => {
    const queue = vi.fn(() => ({}) as never);
    const sync = createBoardSync(board(), true, undefined, undefined, deps(queue));
    expect(queue).toHaveBeenCalledWith('b1', true);
    expect(sync.getState()).toMatchObject({
      status: 'idle',
      headSeq: 42,
      lastSeq: 42,
      hidden: true,
      viewLocked: true,
      canWrite: true,
      isTeacher: true,
      options: { showAuthors: true, spotlightSound: false, readAloud: true, mathFamily: 'PHYSICS' },
      stage: { boardId: 'tab1', shareId: '', shareUid: 'u9', byUid: 't1', seq: 0, frame: null },
      stageLive: false,
    });
  });

  it('a flush-only connection reads no content', async () => {
    const sync = createFlushSync('b1', deps(vi.fn(() => ({}) as never)));
    await expect(sync.loadSnapshot('p1')).rejects.toThrow();
    await expect(sync.loadOps(0, 500)).rejects.toThrow();
  });
});

describe('image upload', () => {
  it.each([
    [['Content-Type: image/png', 'x-amz-meta:  a:b ', 'no colon here', ': empty name'], { 'Content-Type': 'image/png', 'x-amz-meta': 'a:b' }],
    [[], {}],
  ])('parses the PUT header lines %j', (lines, headers) => {
    expect(parsePutHeaders(lines)).toEqual(headers);
  });

  /** A GraphQL server handing out one asset per upload slot, answering after a moment. */
  function uploadServer() {
    let assets = 0;
    const fetch = vi.fn(async (_url: RequestInfo | URL, init?: RequestInit) => {
      const body = JSON.parse(String(init?.body)) as { operationName: string; variables: Record<string, unknown> };
      await new Promise((r) => setTimeout(r, 5));
      const data =
        body.operationName === 'ClassroomBoardUploadUrl'
          ? { boardUploadUrl: { __typename: 'BoardUploadUrl', assetId: `a${++assets}`, putUrl: `https://store.test/a${assets}`, putHeaders: ['Content-Type: image/png'] } }
          : { completeBoardUpload: `https://store.test/view/${String(body.variables.assetId)}` };
      return new Response(JSON.stringify({ data }), { headers: { 'content-type': 'application/json' } });
    });
    const client = createClassroomClient({ uri: 'https://api.test/edu/graphql', fetch: fetch as never, headers: desktop, onSessionLost: () => {} });
    return { client, fetch };
  }

  it('two images of the same size dropped together get two assets', async () => {
    const { client } = uploadServer();
    const puts: { url: string; init: RequestInit }[] = [];
    const put = vi.fn(async (url: string, init: RequestInit) => {
      puts.push({ url, init });
      return new Response(null, { status: 200 });
    });
    const upload = imageUploader(client, 'b1', put);
    const file = () => new Blob([new Uint8Array(10)], { type: 'image/png' });
    const [one, two] = await Promise.all([upload(file()), upload(file())]);
    expect([one.assetId, two.assetId].sort()).toEqual(['a1', 'a2']);
    expect(one.url).toBe(`https://store.test/view/${one.assetId}`);
    // Only the header lines the server gave, and no cookies, go to storage.
    expect(puts.map((p) => p.init.headers)).toEqual([{ 'Content-Type': 'image/png' }, { 'Content-Type': 'image/png' }]);
    expect(puts.every((p) => p.init.credentials === 'omit' && p.init.body instanceof ArrayBuffer)).toBe(true);
  });

  it('a refused PUT fails with "PUT <status>" and completes nothing', async () => {
    const { client, fetch } = uploadServer();
    const upload = imageUploader(client, 'b1', async () => new Response(null, { status: 403 }));
    await expect(upload(new Blob([new Uint8Array(3)], { type: 'image/jpeg' }))).rejects.toThrow('PUT 403');
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
