// Board collaboration on loopback: commit latency (op sent → its Ack) and fan-out latency (op
// sent → its broadcast at every other connection) with 2, 20 and 60 writers on one board, each
// sending 60 frames a second (40 stroke ops, the client's pacing rate, and 20 stroke-progress
// frames). Beside them, the same frames through a bare WebSocket relay that echoes each frame
// to its sender and forwards it to everyone else (the transport floor).
// Frames are encoded and decoded by the interface's own codec (the kit's wire facade), so the
// clients' decoding is not what limits 60 writers.
// Run with: node bench/board-sync-latency.mjs [seconds per run]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { create } from '@bufbuild/protobuf';
import WebSocket from 'ws';
import { ROOT } from '../scripts/wire-schema.mjs';
import { loadKitModule } from './kit-module.mjs';

const seconds = Number(process.argv[2] ?? 5);
const WRITERS = [2, 20, 60];
const wire = await loadKitModule('packages/classroom-kit/src/board/wire/index.ts');
const ClientFrame = wire.ClientFrameSchema;
const encodeClient = (frame) => {
  const r = wire.encodeClientFrame(create(ClientFrame, frame));
  if (!r.ok) throw new Error(r.detail);
  return r.bytes;
};
const decoded = (r) => (r.ok ? r.value : null);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const port = 58187;
const url = `http://127.0.0.1:${port}`;
const device = 'b'.repeat(43);

async function graphql(query, variables, headers = {}) {
  const response = await fetch(`${url}/edu/graphql`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'norvanta', 'X-Norvanta-Device': device, ...headers },
    body: JSON.stringify({ query, variables }),
  });
  return response.json();
}

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// One run: `writers` sockets, each sending 60 frames a second for `seconds`.
async function run(wsUrl, protocols, writers, hello, pageId, { relay }) {
  const sockets = [];
  const sentAt = new Map(); // op id → send time
  const commit = [];
  const fanout = [];
  for (let w = 0; w < writers; w++) {
    const ws = new WebSocket(wsUrl, protocols);
    ws.binaryType = 'nodebuffer';
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    const ready = new Promise((resolve) => {
      ws.on('message', (data) => {
        const now = performance.now();
        if (relay) {
          const frame = decoded(wire.decodeClientFrame(data));
          if (frame?.kind.case !== 'op') return;
          const at = sentAt.get(frame.kind.value.opId);
          if (at === undefined) return;
          (frame.kind.value.pageId === `w${w}` ? commit : fanout).push(now - at);
          return;
        }
        const frame = decoded(wire.decodeServerFrame(data));
        switch (frame?.kind.case) {
          case 'helloOk':
            return resolve();
          case 'ack': {
            const at = sentAt.get(frame.kind.value.opId);
            if (at !== undefined) commit.push(now - at);
            return;
          }
          case 'opBroadcast': {
            const op = frame.kind.value.op;
            const at = op && sentAt.get(op.opId);
            if (at !== undefined && op.clientSeq % 1000n !== BigInt(w)) fanout.push(now - at);
            return;
          }
        }
      });
    });
    if (hello) {
      ws.send(encodeClient({ kind: { case: 'hello', value: hello } }));
      await ready;
    }
    sockets.push(ws);
  }
  const start = performance.now();
  let tick = 0;
  const timer = setInterval(() => {
    // 60 frames a second per writer: two ops and one progress frame every 50 ms.
    tick += 1;
    for (let w = 0; w < writers; w++) {
      const ws = sockets[w];
      for (let k = 0; k < 2; k++) {
        const opId = `${w}-${tick}-${k}-${Math.random().toString(36).slice(2)}`;
        const x = 100 + ((tick * 7 + w * 13) % 15000);
        const op = {
          opId,
          clientSeq: BigInt(tick * 2 + k) * 1000n + BigInt(w),
          pageId: relay ? `w${w}` : pageId,
          kind: { case: 'addObject', value: { object: { id: opId, type: 1, zKey: `${tick}`.padStart(9, '0'), props: { color: 'blue', size: 4, points: [x, 400, 30, 12, 25, -8, 40, 3] } } } },
        };
        sentAt.set(opId, performance.now());
        ws.send(encodeClient({ kind: { case: 'op', value: op } }));
      }
      ws.send(encodeClient({ kind: { case: 'strokeProgress', value: { strokeId: `s${w}`, pageId, points: [5, 5, 3, 1] } } }));
    }
  }, 50);
  await sleep(seconds * 1000);
  clearInterval(timer);
  const elapsed = (performance.now() - start) / 1000;
  await sleep(1500); // the last answers
  for (const ws of sockets) ws.terminate();
  return {
    commitP50: percentile(commit, 0.5),
    commitP99: percentile(commit, 0.99),
    fanP50: percentile(fanout, 0.5),
    fanP99: percentile(fanout, 0.99),
    committed: commit.length / elapsed,
    delivered: fanout.length / elapsed,
  };
}

const dir = mkdtempSync(join(tmpdir(), 'norvanta-bench-board-'));
// NORVANTA_SERVER_BIN runs another build of the server (to compare two of them).
const binary = process.env.NORVANTA_SERVER_BIN ?? join(ROOT, 'build/bin/norvanta-school-server');
const server = spawn(binary, ['--port', String(port), '--data', join(dir, 'data'), '--now', '2026-12-14T09:00:00+07:00'], { stdio: ['ignore', 'pipe', 'ignore'] });
let output = '';
server.stdout.on('data', (d) => (output += d));
// The relay runs in its own process, as the school server does.
const relayPort = 58188;
const relay = spawn(process.execPath, ['--input-type=module', '-e', `
  import { WebSocketServer, WebSocket } from 'ws';
  const wss = new WebSocketServer({ port: ${relayPort}, host: '127.0.0.1' });
  wss.on('connection', (ws) => {
    ws.on('message', (data) => { for (const other of wss.clients) if (other.readyState === WebSocket.OPEN) other.send(data); });
  });
`], { cwd: ROOT, stdio: 'ignore' });
try {
  for (let i = 0; i < 100; i++) { try { if ((await fetch(`${url}/edu/static/school-logo.svg`)).ok) break; } catch {} await sleep(100); }
  const link = /\(đang học\), giáo viên\n\s+norvanta-teacher:\/\/j\/(\S+)/.exec(output)?.[1];
  const redeemed = await graphql('mutation R($t: String!, $d: DeviceInput) { redeemJoinLink(token: $t, device: $d) { sessionToken target { sessionId } } }',
    { t: link, d: { label: 'bench', platform: 'LINUX' } });
  const token = redeemed.data.redeemJoinLink.sessionToken;
  const ensured = await graphql('mutation E($id: ID!) { ensureBoard(sessionId: $id) { id currentPageId pages { id } } }',
    { id: redeemed.data.redeemJoinLink.target.sessionId }, { Authorization: `Bearer ${token}` });
  const board = ensured.data.ensureBoard;
  const pageId = board.currentPageId ?? board.pages[0].id;
  const relayUrl = `ws://127.0.0.1:${relayPort}`;
  console.log(`Board ops on loopback, one board, each writer sending 60 frames/s (40 ops + 20 stroke-progress), ${seconds} s a run`);
  console.log(`  ${'writers'.padEnd(8)} ${'path'.padEnd(30)} ${'commit p50'.padStart(11)} ${'p99'.padStart(9)} ${'fan-out p50'.padStart(12)} ${'p99'.padStart(9)} ${'ops/s'.padStart(8)} ${'deliveries/s'.padStart(13)}`);
  const ms = (v) => (Number.isNaN(v) ? '—' : `${v.toFixed(1)} ms`);
  for (const writers of WRITERS) {
    const school = await run(`ws://127.0.0.1:${port}/edu/collab`, [`bearer.${token}`, 'norvanta.collab.v1'], writers,
      { protoVersion: 1, boardId: board.id, clientMs: BigInt(Date.now()) }, pageId, { relay: false });
    const floor = await run(relayUrl, [], writers, null, pageId, { relay: true });
    for (const [name, r] of [['school server /edu/collab', school], ['bare WebSocket relay (floor)', floor]]) {
      console.log(`  ${String(writers).padEnd(8)} ${name.padEnd(30)} ${ms(r.commitP50).padStart(11)} ${ms(r.commitP99).padStart(9)} ${ms(r.fanP50).padStart(12)} ${ms(r.fanP99).padStart(9)} ${r.committed.toFixed(0).padStart(8)} ${r.delivered.toFixed(0).padStart(13)}`);
    }
  }
} finally {
  relay.kill('SIGTERM');
  server.kill('SIGTERM');
  await sleep(300);
  rmSync(dir, { recursive: true, force: true });
}
