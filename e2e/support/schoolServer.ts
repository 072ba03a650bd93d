// Starts the local school server for a test: a fresh data folder, a port, optionally a fixed "now".
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './cdp';
import { repoRoot } from './hostProcess';

export const serverBinary = process.env.NORVANTA_SERVER_BIN ?? join(repoRoot, 'build', 'bin', 'norvanta-school-server');

export interface RunningSchoolServer {
  port: number;
  url: string;
  dataDir: string;
  process: ChildProcess;
  output: () => string;
  stop: () => Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      probe.close(() => resolve(port));
    });
  });
}

export interface SchoolServerStart {
  port?: number;
  now?: string;
  dataDir?: string;
  seed?: string;
  // The media server's secret (so that a test can mint tokens of its own) and its ping timeout in seconds.
  mediaSecret?: string;
  mediaPingTimeout?: number;
}

export async function startSchoolServer(options: SchoolServerStart = {}): Promise<RunningSchoolServer> {
  const port = options.port ?? (await freePort());
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'norvanta-school-'));
  // Any free UDP port for media, so that servers of several tests never collide.
  const args = ['--port', String(port), '--data', dataDir, '--media-port', '0'];
  if (options.now) args.push('--now', options.now);
  if (options.seed) args.push('--seed', options.seed);
  if (options.mediaPingTimeout) args.push('--media-ping-timeout', String(options.mediaPingTimeout));
  const env = { ...process.env };
  if (options.mediaSecret) env.NORVANTA_MEDIA_API_SECRET = options.mediaSecret;
  const child = spawn(serverBinary, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
  let output = '';
  child.stdout?.on('data', (d) => (output += String(d)));
  child.stderr?.on('data', (d) => (output += String(d)));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(`the school server on ${port}`, async () => {
    if (child.exitCode !== null) throw new Error(`the school server ended: ${output}`);
    const response = await fetch(`${url}/edu/static/school-logo.svg`);
    return response.ok;
  }, 20_000, 100);
  return {
    port,
    url,
    dataDir,
    process: child,
    output: () => output,
    stop: async () => {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      if (!options.dataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// One GraphQL request as the desktop client sends it.
export async function graphqlRequest(url: string, query: string, variables: Record<string, unknown> = {}, headers: Record<string, string> = {}) {
  const response = await fetch(`${url}/edu/graphql`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'norvanta', ...headers },
    body: JSON.stringify({ query, variables }),
  });
  return { status: response.status, body: (await response.json()) as { data?: Record<string, unknown>; errors?: Array<{ message: string; extensions?: Record<string, unknown> }> } };
}

// The join links the server printed at start, by their label ("Toán · … (đang học), giáo viên").
export function printedJoinLinks(output: string): Map<string, string> {
  const links = new Map<string, string>();
  const lines = output.split('\n');
  for (let i = 0; i + 1 < lines.length; i++) {
    const token = /norvanta-teacher:\/\/j\/([A-Za-z0-9_-]+)/.exec(lines[i + 1] ?? '')?.[1];
    if (token && lines[i]!.startsWith('  ') && !lines[i]!.includes('://')) links.set(lines[i]!.trim(), token);
  }
  return links;
}

export function joinToken(links: Map<string, string>, subject: string, state: 'đã học' | 'đang học' | 'sắp học', role = 'giáo viên'): string {
  for (const [label, token] of links) {
    if (label.startsWith(`${subject} · `) && label.includes(`(${state}), ${role}`)) return token;
  }
  throw new Error(`no printed join link for ${subject} (${state}), ${role}`);
}

// Signs a desktop device in through the printed join link of a lesson going on now (the lead
// teacher's unless another role is named): its bearer token and the class session it is limited to.
export async function teacherInLiveLesson(server: RunningSchoolServer, subject: string, deviceKey: string, role = 'giáo viên') {
  const link = joinToken(printedJoinLinks(server.output()), subject, 'đang học', role);
  const redeemed = await graphqlRequest(
    server.url,
    'mutation R($token: String!, $device: DeviceInput) { redeemJoinLink(token: $token, device: $device) { sessionToken target { sessionId } } }',
    { token: link, device: { label: 'Máy thử', platform: 'LINUX' } },
    { 'X-Norvanta-Device': deviceKey },
  );
  const result = redeemed.body.data?.redeemJoinLink as { sessionToken: string; target: { sessionId: string } } | undefined;
  if (!result?.sessionToken) throw new Error(`join link refused: ${JSON.stringify(redeemed.body)}`);
  return { token: result.sessionToken, sessionId: result.target.sessionId };
}
