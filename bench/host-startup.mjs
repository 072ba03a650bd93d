// Cold start to first paint and memory of the desktop host, side by side with Debian's Chromium
// opening the same built page in --app mode. Run inside a desktop session:
//   scripts/with-desktop-session node bench/host-startup.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import WebSocket from 'ws';

const root = resolve(import.meta.dirname, '..');
const runs = Number(process.argv[2] ?? 5);
const dist = join(root, 'app', 'dist');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- a static server for Chromium (the host serves the same files from its executable) --------
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
function serveDist() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = join(dist, path === '/' ? 'index.html' : path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(dist, 'index.html');
      body = readFileSync(file);
    }
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

// --- measuring ---------------------------------------------------------------------------------
async function firstPaintEpochMs(port, deadline) {
  while (Date.now() < deadline) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const page = targets.find((t) => t.type === 'page' && !t.url.startsWith('devtools'));
      if (page) {
        const value = await evaluate(page.webSocketDebuggerUrl,
          `(() => { const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint') ;` +
          ` return p && document.querySelector('[data-testid="start-screen"]') ? performance.timeOrigin + p.startTime : null })()`);
        if (value) return value;
      }
    } catch {}
    await sleep(25);
  }
  throw new Error('no first paint');
}

function evaluate(url, expression) {
  return new Promise((resolvePromise, reject) => {
    const ws = new WebSocket(url, { perMessageDeflate: false });
    ws.on('error', reject);
    ws.on('open', () => ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, returnByValue: true } })));
    ws.on('message', (d) => {
      const m = JSON.parse(String(d));
      if (m.id === 1) {
        ws.close();
        resolvePromise(m.result?.result?.value ?? null);
      }
    });
  });
}

function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [];
  const walk = (p) => {
    all.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return all;
}

function memoryOf(pid) {
  let rss = 0;
  let pss = 0;
  for (const p of processTree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, processes: processTree(pid).length };
}

async function measure(name, command, args, env, port) {
  const started = Date.now();
  const child = spawn(command, args, { env, stdio: 'ignore' });
  try {
    const paint = await firstPaintEpochMs(port, started + 60_000);
    await sleep(3000);  // let the page settle before reading memory
    return { name, firstPaintMs: paint - started, ...memoryOf(child.pid) };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    await sleep(500);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await serveDist();
const pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
const results = { host: [], chromium: [] };
for (let i = 0; i < runs; i++) {
  const home = mkdtempSync(join(tmpdir(), 'norvanta-bench-'));
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'), XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'),
    QTWEBENGINE_REMOTE_DEBUGGING: '19401', QTWEBENGINE_DISABLE_SANDBOX: '1', NORVANTA_NO_DIALOGS: '1' };
  results.host.push(await measure('host', join(root, 'build', 'bin', 'norvanta-teacher'), [], env, 19401));
  results.chromium.push(await measure('chromium', '/usr/bin/chromium', [
    `--app=${pageUrl}`, '--remote-debugging-port=19402', `--user-data-dir=${join(home, 'chromium')}`, '--no-sandbox',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
    '--window-size=1366,820', '--lang=vi',
  ], env, 19402));
  rmSync(home, { recursive: true, force: true });
}
server.close();

const row = (label, xs) => {
  const pick = (k) => median(xs.map((x) => x[k]));
  return `${label.padEnd(34)} ${pick('firstPaintMs').toFixed(0).padStart(8)} ms ${pick('rssMiB').toFixed(0).padStart(7)} MiB ${pick('pssMiB').toFixed(0).padStart(7)} MiB ${String(pick('processes')).padStart(5)}`;
};
console.log(`cold start to first paint and memory after 3 s, median of ${runs} runs`);
console.log(`${''.padEnd(34)} ${'paint'.padStart(11)} ${'RSS sum'.padStart(11)} ${'PSS sum'.padStart(11)} ${'procs'.padStart(5)}`);
console.log(row('Norvanta Teacher host (Qt 6.4)', results.host));
console.log(row('Chromium --app, same page', results.chromium));
