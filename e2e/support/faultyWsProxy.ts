// A WebSocket proxy that misbehaves on purpose: it cuts connections after a random while,
// sends some frames twice and holds others back for a moment (so they may overtake each other).
// Clients connect to it instead of the server; it dials the server with the same subprotocols.
import { createServer, type Server } from 'node:http';
import WebSocket, { WebSocketServer, type RawData } from 'ws';

export interface FaultSettings {
  /** Each connection is cut after a random time in [min, max) ms. */
  readonly cutAfterMs: readonly [number, number];
  /** Share of frames (each direction) sent twice. */
  readonly duplicate: number;
  /** Share of frames held back, and for how long at most (ms). */
  readonly delay: number;
  readonly delayMaxMs: number;
}

export interface FaultyProxy {
  readonly port: number;
  readonly stats: { connections: number; cuts: number; duplicated: number; delayed: number };
  /** Stops misbehaving (connections stay up, frames pass in order). */
  calm(): void;
  close(): Promise<void>;
}

export async function startFaultyProxy(target: () => string, settings: FaultSettings, random = Math.random): Promise<FaultyProxy> {
  const stats = { connections: 0, cuts: 0, duplicated: 0, delayed: 0 };
  let calm = false;
  const http: Server = createServer();
  const wss = new WebSocketServer({
    server: http,
    handleProtocols: (protocols) => [...protocols].find((p) => !p.startsWith('bearer.')) ?? false,
  });
  const open = new Set<WebSocket>();

  wss.on('connection', (client, request) => {
    stats.connections += 1;
    const protocols = String(request.headers['sec-websocket-protocol'] ?? '')
      .split(',')
      .map((p) => p.trim())
      .filter(Boolean);
    const upstream = new WebSocket(`${target()}${request.url ?? ''}`, protocols);
    open.add(client);
    open.add(upstream);
    const early: RawData[] = [];
    const pass = (to: WebSocket, data: RawData): void => {
      const send = (): void => {
        if (to.readyState === WebSocket.OPEN) to.send(data, { binary: true });
      };
      if (!calm && random() < settings.delay) {
        stats.delayed += 1;
        setTimeout(send, random() * settings.delayMaxMs);
      } else {
        send();
      }
      if (!calm && random() < settings.duplicate) {
        stats.duplicated += 1;
        send();
      }
    };
    client.on('message', (data) => (upstream.readyState === WebSocket.OPEN ? pass(upstream, data) : early.push(data)));
    upstream.on('open', () => {
      for (const data of early.splice(0)) pass(upstream, data);
    });
    upstream.on('message', (data) => pass(client, data));
    const end = (code: number, reason: string): void => {
      clearTimeout(cut);
      open.delete(client);
      open.delete(upstream);
      // Pass the server's close code on (fatal codes must reach the client as they are).
      const safe = code >= 1000 && code !== 1005 && code !== 1006 ? code : 1011;
      if (client.readyState === WebSocket.OPEN) client.close(safe, reason);
      else client.terminate();
      upstream.terminate();
    };
    upstream.on('close', (code, reason) => end(code, String(reason)));
    upstream.on('error', () => end(1011, 'upstream'));
    client.on('close', () => end(1000, ''));
    client.on('error', () => end(1011, 'client'));
    const [min, max] = settings.cutAfterMs;
    const cut = setTimeout(() => {
      if (calm) return;
      stats.cuts += 1;
      // A network cut: no close frames either way.
      client.terminate();
      upstream.terminate();
    }, min + random() * (max - min));
  });

  await new Promise<void>((resolve) => http.listen(0, '127.0.0.1', resolve));
  const address = http.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    port,
    stats,
    calm: () => {
      calm = true;
    },
    close: async () => {
      for (const socket of open) socket.terminate();
      await new Promise<void>((resolve) => wss.close(() => http.close(() => resolve())));
    },
  };
}
