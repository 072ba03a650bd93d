// Starts the built desktop host for a test: its own home, runtime and data folders, a
// debugging port, and the keyring of the session the suite runs in.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { listTargets, waitFor, type CdpTarget } from './cdp';

export const repoRoot = resolve(import.meta.dirname, '..', '..');
export const hostBinary = process.env.NORVANTA_HOST_BIN ?? join(repoRoot, 'build', 'bin', 'norvanta-teacher');

export interface HostEnvironment {
  home: string;
  env: NodeJS.ProcessEnv;
  debugPort: number;
}

export function hostEnvironment(debugPort: number): HostEnvironment {
  const home = process.env.HOME && process.env.NORVANTA_TEST_HOME ? process.env.HOME : mkdtempSync(join(tmpdir(), 'norvanta-host-'));
  const runtime = join(home, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return {
    home,
    debugPort,
    env: {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      QTWEBENGINE_REMOTE_DEBUGGING: String(debugPort),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      NORVANTA_NO_DIALOGS: '1',
    },
  };
}

export interface StartedHost {
  process: ChildProcess;
  output: () => string;
  exited: Promise<number | null>;
}

export function startHost(environment: HostEnvironment, args: string[] = []): StartedHost {
  const child = spawn(hostBinary, args, { env: environment.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout?.on('data', (d) => (output += String(d)));
  child.stderr?.on('data', (d) => (output += String(d)));
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  return { process: child, output: () => output, exited };
}

export function waitForPage(port: number, matches: (t: CdpTarget) => boolean, what: string): Promise<CdpTarget> {
  return waitFor(what, async () => (await listTargets(port)).find((t) => t.type === 'page' && matches(t)), 45_000, 250);
}

export async function stopHost(host: StartedHost): Promise<void> {
  if (host.process.exitCode !== null) return;
  host.process.kill('SIGTERM');
  const timeout = new Promise((r) => setTimeout(r, 5000));
  await Promise.race([host.exited, timeout]);
  if (host.process.exitCode === null) host.process.kill('SIGKILL');
}

/**
 * Forgets the signed-in session the keyring of the suite's desktop session may hold from an
 * earlier file (the keyring outlives each host), so a test that signs in starts signed out.
 */
export function forgetKeyringSession(environment: HostEnvironment): void {
  try {
    execFileSync('secret-tool', ['clear', 'user', 'session-token'], { env: environment.env, stdio: 'ignore' });
  } catch {
    // Nothing stored, or no keyring in this session: nothing to forget.
  }
}
