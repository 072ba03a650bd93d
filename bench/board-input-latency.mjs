// Pen-to-peer latency on loopback: a pen stroke written in Chromium page A (the lead teacher) with
// DevTools input events at 240 samples a second, measured from the moment page A handled each
// sample to the moment page B's engine (the assistant, same board) held that point of the live
// stroke (one figure per point). Beside it the floor: a live-stroke frame with the event's
// samples sent at each input event and relayed by a bare WebSocket relay between the two pages
// (one figure per frame). Both pages run in one browser, so their clocks agree (time origin plus
// monotonic time). Also the main-thread cost of the input layer and the engine per input sample
// in page A while writing.
// Run with: node bench/board-input-latency.mjs [strokes]
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { performance } from 'node:perf_hooks';
import { loadKitModule } from './kit-module.mjs';

const STROKES = Number(process.argv[2] ?? 200);
const MOVES = 30;
const SAMPLE_MS = 1000 / 240;
const COALESCE_MS = 16;
const kit = await loadKitModule('bench/board-input-kit.ts', { packagesOutside: true });

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(2).padStart(8) : '     n/a');

const server = await kit.startSchoolServer({ now: '2026-12-14T09:00:00+07:00' });
const browser = await kit.launchChromium(kit.LOOPBACK_PAGE_ARGS);
// The bare relay, in a process of its own like the school server: every frame from one page goes
// to the other.
const RELAY = `
  const { WebSocketServer } = require('ws');
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  wss.on('connection', (ws) => ws.on('message', (data, binary) => {
    for (const other of wss.clients) if (other !== ws && other.readyState === 1) other.send(data, { binary });
  }));
  wss.on('listening', () => console.log(wss.address().port));
`;
const relay = spawn(process.execPath, ['-e', RELAY], { stdio: ['ignore', 'pipe', 'inherit'], cwd: import.meta.dirname });
const [portLine] = await once(relay.stdout, 'data');
const relayUrl = `ws://127.0.0.1:${String(portLine).trim()}`;

try {
  const a = await kit.openClient(browser, server, 'giáo viên', 'a'.repeat(43));
  const b = await kit.openClient(browser, server, 'trợ giảng', 'b'.repeat(43));
  await a.page.evaluate((u) => window.inputFixture.relayOpen(u), relayUrl);
  await b.page.evaluate((u) => window.inputFixture.relayOpen(u), relayUrl);

  /** One stroke of MOVES samples at 240 Hz; answers the per-sample handling times in A. */
  async function write(k) {
    const y = 60 + (k % 40) * 20;
    const x0 = 80 + (Math.floor(k / 40) % 5) * 300;
    const t0 = performance.now();
    await kit.pointer(a, 'mousePressed', x0, y, 'pen', 0.6);
    for (let i = 1; i <= MOVES; i++) {
      const due = t0 + i * SAMPLE_MS;
      const wait = due - performance.now();
      if (wait > 1) await sleep(wait);
      await kit.pointer(a, 'mouseMoved', x0 + i * 8, y + (i % 3), 'pen', 0.6);
    }
    const times = await a.page.evaluate(() => window.inputFixture.pointTimes());
    await kit.pointer(a, 'mouseReleased', x0 + MOVES * 8, y + (MOVES % 3), 'pen', 0.6);
    return times;
  }

  // Pen to peer through the board.
  const board = [];
  const before = new Set((await a.page.evaluate(() => window.inputFixture.objects())).map((o) => o.id));
  await a.page.evaluate(() => window.inputFixture.moveCosts());
  for (let k = 0; k < STROKES; k++) {
    const sent = await write(k);
    let id = null;
    for (let tries = 0; tries < 100 && id === null; tries++) {
      const fresh = (await a.page.evaluate(() => window.inputFixture.objects())).filter((o) => !before.has(o.id));
      if (fresh.length > 0) id = fresh[fresh.length - 1].id;
      else await sleep(10);
    }
    if (id === null) continue;
    before.add(id);
    const seen = await b.page.evaluate((s) => window.inputFixture.liveTimes(s), id);
    for (let i = 1; i < Math.min(seen.length, sent.length); i++) board.push(seen[i] - sent[i]);
  }
  const costs = await a.page.evaluate(() => window.inputFixture.moveCosts());

  // The floor: the same cadence of frames through the bare relay, one per input event.
  await a.page.evaluate(() => window.inputFixture.relayOnMoves());
  await b.page.evaluate(() => window.inputFixture.relayLatencies());
  const floor = [];
  for (let k = 0; k < STROKES; k++) {
    await write(k + STROKES);
    await sleep(20);
    floor.push(...(await b.page.evaluate(() => window.inputFixture.relayLatencies())));
  }

  const perSample = costs.map((c) => c.ms / Math.max(1, c.samples));
  const goal = 1.5 * percentile(floor, 0.99) + COALESCE_MS;
  console.log(`pen-to-peer latency on loopback, ${STROKES} strokes of ${MOVES} samples at 240 Hz (ms)`);
  console.log('                         figures      p50      p99');
  console.log(`board (live stroke)     ${String(board.length).padStart(8)} ${fmt(percentile(board, 0.5))} ${fmt(percentile(board, 0.99))}`);
  console.log(`bare WebSocket relay    ${String(floor.length).padStart(8)} ${fmt(percentile(floor, 0.5))} ${fmt(percentile(floor, 0.99))}`);
  console.log(`goal: board p99 within 1.5 × floor p99 + ${COALESCE_MS} ms = ${goal.toFixed(2)} ms → ${percentile(board, 0.99) <= goal ? 'met' : 'not met'}`);
  console.log(`main-thread cost per input sample in page A: p50 ${percentile(perSample, 0.5).toFixed(3)} ms, p99 ${percentile(perSample, 0.99).toFixed(3)} ms over ${costs.length} move events`);
} finally {
  relay.kill();
  await browser.close();
  await server.stop();
}
