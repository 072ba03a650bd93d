// GraphQL round trips per second on loopback: ClassroomMe (a signed-in desktop request through
// the whole transport, parse, validate and execute path) beside a static file of the same
// server (the transport floor). Load from wrk. Then one heavy request (a megabyte of aliased
// fields) beside a ClassroomMe sent while it runs: how long each takes, and how large the heavy
// one's answer is. Run with: node bench/graphql-roundtrip.mjs [seconds]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const port = 58181;
const seconds = Number(process.argv[2] ?? 8);
const dir = mkdtempSync(join(tmpdir(), 'norvanta-bench-'));
// NORVANTA_SERVER_BIN runs another build of the server (to compare two of them).
const binary = process.env.NORVANTA_SERVER_BIN ?? join(root, 'build', 'bin', 'norvanta-school-server');
const server = spawn(binary, ['--port', String(port), '--data', join(dir, 'data')], { stdio: 'ignore' });
const url = `http://127.0.0.1:${port}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

try {
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(`${url}/edu/static/school-logo.svg`)).ok) break; } catch {}
    await sleep(100);
  }
  const deviceKey = 'bench-device-key-000000000000000000000000000';
  const headers = { 'Content-Type': 'application/json', 'X-Requested-With': 'norvanta', 'X-Norvanta-Device': deviceKey };
  const login = await (await fetch(`${url}/edu/graphql`, {
    method: 'POST', headers,
    body: JSON.stringify({
      query: 'mutation ClassroomLogin($input: LoginInput!) { login(input: $input) { status sessionToken } }',
      variables: { input: { username: 'gv.lan', password: 'Lop4A-Norvanta', surface: 'CLASSROOM', client: 'WEB', device: { label: 'bench', platform: 'LINUX' }, schoolCode: 'demo' } },
    }),
  })).json();
  const token = login.data.login.sessionToken;
  const me = JSON.stringify({
    operationName: 'ClassroomMe',
    query: 'query ClassroomMe { me { ...ViewerFields } signedOutReason } fragment ViewerFields on Viewer { id fullName givenName kind roles school { code name } }',
    variables: {},
  });
  const script = join(dir, 'me.lua');
  writeFileSync(script, `wrk.method = "POST"
wrk.body = ${JSON.stringify(me)}
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Requested-With"] = "norvanta"
wrk.headers["X-Norvanta-Device"] = "${deviceKey}"
wrk.headers["Authorization"] = "Bearer ${token}"
`);
  // The server's CPU time (user and system, in clock ticks) from /proc: divided by the requests
  // served, it is the work each one costs, whatever else the machine is running.
  const microsPerTick = 1e6 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  const cpuTicks = () => {
    const fields = readFileSync(`/proc/${server.pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  };
  const run = (args) => {
    const ticksBefore = cpuTicks();
    const out = execFileSync('wrk', ['-t2', '-c32', `-d${seconds}s`, '--latency', ...args], { encoding: 'utf8' });
    const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)?.[1] ?? 0);
    const p50 = /50%\s+([\d.]+\w+)/.exec(out)?.[1] ?? '?';
    const p99 = /99%\s+([\d.]+\w+)/.exec(out)?.[1] ?? '?';
    const errors = /Non-2xx or 3xx responses: (\d+)/.exec(out)?.[1] ?? '0';
    const requests = Number(/(\d+) requests in/.exec(out)?.[1] ?? 0);
    const cpuUs = requests ? ((cpuTicks() - ticksBefore) * microsPerTick) / requests : 0;
    return { rps, p50, p99, errors, cpuUs };
  };
  const gql = run(['-s', script, `${url}/edu/graphql`]);
  const file = run([`${url}/edu/static/school-logo.svg`]);
  console.log(`loopback, wrk 2 threads 32 connections, ${seconds} s each`);
  console.log(`${''.padEnd(40)} ${'req/s'.padStart(10)} ${'p50'.padStart(9)} ${'p99'.padStart(9)} ${'non-2xx'.padStart(8)} ${'server CPU/req'.padStart(15)}`);
  for (const [name, r] of [['GraphQL ClassroomMe (signed in)', gql], ['static file, same server (floor)', file]]) {
    console.log(`${name.padEnd(40)} ${r.rps.toFixed(0).padStart(10)} ${r.p50.padStart(9)} ${r.p99.padStart(9)} ${String(r.errors).padStart(8)} ${`${r.cpuUs.toFixed(1)} us`.padStart(15)}`);
  }
  console.log(`ClassroomMe / static file: ${(file.rps / gql.rps).toFixed(2)}x the floor's time per request, ${(gql.cpuUs / file.cpuUs).toFixed(2)}x its server CPU`);

  const auth = { ...headers, Authorization: `Bearer ${token}` };
  const timed = async (body) => {
    const started = performance.now();
    const response = await fetch(`${url}/edu/graphql`, { method: 'POST', headers: auth, body });
    const text = await response.text();
    return { ms: performance.now() - started, status: response.status, bytes: text.length };
  };
  let giant = '{';
  for (let i = 0; giant.length < 1000 * 1024 - 40; i++) giant += ` f${i}: __typename`;
  giant += ' }';
  const heavy = timed(JSON.stringify({ query: giant }));
  await sleep(20);
  const small = await timed(me);
  const big = await heavy;
  console.log(`\none heavy request (${(giant.length / 1024).toFixed(0)} KB of aliased fields) and a ClassroomMe sent 20 ms after it`);
  for (const [name, r] of [['heavy request', big], ['ClassroomMe meanwhile', small]]) {
    console.log(`${name.padEnd(40)} ${`${r.ms.toFixed(1)} ms`.padStart(12)}  status ${r.status}  ${r.bytes} bytes`);
  }
} finally {
  server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
