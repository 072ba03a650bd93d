// A small DevTools-protocol client for driving a web view that exposes a debugging port
// (the desktop host runs Qt WebEngine, whose engine is older than what browser automation
// libraries connect to, so the host tests speak the protocol directly).
import WebSocket from 'ws';

export interface CdpTarget {
  id: string;
  type: string;
  url: string;
  title: string;
  webSocketDebuggerUrl: string;
}

export async function listTargets(port: number): Promise<CdpTarget[]> {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`);
  return (await response.json()) as CdpTarget[];
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined | null | false>, timeoutMs = 30_000, stepMs = 200): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await new Promise((r) => setTimeout(r, stepMs));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ''}`);
}

export class CdpPage {
  private nextId = 1;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private readonly listeners = new Set<(method: string, params: unknown) => void>();

  private constructor(private readonly socket: WebSocket) {
    socket.on('message', (data) => {
      const message = JSON.parse(String(data)) as { id?: number; result?: unknown; error?: { message: string }; method?: string; params?: unknown };
      if (message.id !== undefined) {
        const call = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) call?.reject(new Error(message.error.message));
        else call?.resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message.method, message.params);
      }
    });
  }

  static async connect(target: CdpTarget): Promise<CdpPage> {
    const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise<void>((resolve, reject) => {
      socket.once('open', () => resolve());
      socket.once('error', reject);
    });
    return new CdpPage(socket);
  }

  send<T = unknown>(method: string, params: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  onEvent(listener: (method: string, params: unknown) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Evaluates an expression in the page (awaiting a promise) and answers its JSON value.
  async evaluate<T = unknown>(expression: string): Promise<T> {
    const result = await this.send<{ result: { value?: T }; exceptionDetails?: { text: string; exception?: { description?: string } } }>(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
    );
    if (result.exceptionDetails) {
      throw new Error(result.exceptionDetails.exception?.description ?? result.exceptionDetails.text);
    }
    return result.result.value as T;
  }

  // Calls a host command through the page's bridge; answers {ok, value} or {ok: false, error}.
  invoke(command: string, args?: Record<string, unknown>): Promise<{ ok: boolean; value?: unknown; error?: string }> {
    return this.evaluate(
      `window.__NORVANTA_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})` +
        `.then(value => ({ ok: true, value }), error => ({ ok: false, error: String(error) }))`,
    );
  }

  close(): void {
    this.socket.close();
  }
}

// Types into a controlled input the way a person does (the framework sees an input event).
export function fillScript(testId: string, value: string): string {
  return `(() => {
    const input = document.querySelector('[data-testid=${JSON.stringify(testId)}]');
    if (!input) return false;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(input, ${JSON.stringify(value)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`;
}

export function clickScript(testId: string): string {
  return `(() => {
    const element = document.querySelector('[data-testid=${JSON.stringify(testId)}]');
    if (!element || element.disabled) return false;
    element.click();
    return true;
  })()`;
}

export function textScript(testId: string): string {
  return `document.querySelector('[data-testid=${JSON.stringify(testId)}]')?.innerText ?? null`;
}

/**
 * The sign-in screen's school step, or nothing when the profile already remembers a school and
 * the screen opens on the login step (hosts of one suite share the desktop session's profile).
 */
export async function passSchoolStep(page: CdpPage, code: string): Promise<void> {
  const step = await waitFor('the school step', async () => {
    if (await page.evaluate<boolean>(fillScript('code-input', code))) return 'school';
    return (await page.evaluate<boolean>(`!!document.querySelector('[data-testid="username-input"]')`)) ? 'login' : null;
  });
  if (step === 'school') await waitFor('the school lookup', () => page.evaluate<boolean>(clickScript('next-button')));
}
