// A student of the demo school, for end-to-end tests: signs in on the student app's surface
// (/edu/student/graphql), comes into a class session, raises a hand, reacts, answers a speak
// turn, and opens the realtime channel and a board socket as the student app does (its token
// offered as `student.<token>`). Board frames go through the classroom kit's own wire codec.
import { create } from '@bufbuild/protobuf';
import WebSocket from 'ws';
import {
  ClientFrameSchema,
  HelloSchema,
  StrokeProgressSchema,
  decodeServerFrame,
  encodeClientFrame,
  type Op,
  type ServerFrame,
} from '@norvanta/classroom-kit/board/wire/index';

type GraphqlBody = { data?: Record<string, unknown> | null; errors?: Array<{ message: string; extensions?: Record<string, unknown> }> };

export interface StudentEntry {
  status: 'IN_ROOM' | 'WAITING';
  reason: string;
  entryId: string | null;
}

export type RtMessage = Record<string, unknown> & { type: string };

// Frames of one socket as they arrive, and a wait for the next one that matches.
class Inbox<T> {
  private readonly items: T[] = [];
  private readonly waiters: Array<() => void> = [];
  closed: { code: number; reason: string } | null = null;

  push(item: T) {
    this.items.push(item);
    for (const wake of this.waiters.splice(0)) wake();
  }
  close(code: number, reason: string) {
    this.closed = { code, reason };
    for (const wake of this.waiters.splice(0)) wake();
  }

  // The first frame (taken from the inbox) that `match` accepts, within `ms`.
  async next(match: (item: T) => boolean, what: string, ms = 5000): Promise<T> {
    const end = Date.now() + ms;
    for (;;) {
      const at = this.items.findIndex(match);
      if (at >= 0) return this.items.splice(at, 1)[0]!;
      if (this.closed) throw new Error(`${what}: the socket closed (${this.closed.code} ${this.closed.reason})`);
      const left = end - Date.now();
      if (left <= 0) throw new Error(`timed out waiting for ${what}`);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  // Whether a matching frame arrives within `ms` (not taken).
  async arrives(match: (item: T) => boolean, ms: number): Promise<boolean> {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (this.items.some(match)) return true;
      await new Promise((r) => setTimeout(r, 20));
    }
    return this.items.some(match);
  }
}

function opened(socket: WebSocket): Promise<void> {
  return new Promise((resolve, reject) => {
    socket.once('open', () => resolve());
    socket.once('error', reject);
  });
}

/** The student's realtime channel, watching one class session. */
export class StudentChannel {
  readonly inbox = new Inbox<RtMessage>();

  private constructor(private readonly socket: WebSocket) {
    socket.on('message', (data) => {
      const message = JSON.parse(String(data)) as RtMessage;
      if (typeof message.type === 'string') this.inbox.push(message);
    });
    socket.on('close', (code, reason) => this.inbox.close(code, String(reason)));
  }

  static async open(wsUrl: string, token: string, sessionId: string): Promise<StudentChannel> {
    const socket = new WebSocket(`${wsUrl}/edu/ws`, [`student.${token}`, 'norvanta.rt.v1']);
    const channel = new StudentChannel(socket);
    await opened(socket);
    socket.send(JSON.stringify({ type: 'watch', session_id: sessionId }));
    const answer = await channel.inbox.next((m) => m.type === 'watching' || m.type === 'error', 'the watch answer');
    if (answer.type === 'error') throw new Error(`watch refused: ${String(answer.code)}`);
    return channel;
  }

  next(type: string, ms?: number): Promise<RtMessage> {
    return this.inbox.next((m) => m.type === type, `realtime ${type}`, ms);
  }
  hears(type: string, ms: number): Promise<boolean> {
    return this.inbox.arrives((m) => m.type === type, ms);
  }
  close() {
    this.socket.close(1000, 'bye');
  }
}

/** A connection to one board: a student's, or (with a `bearer.` credential) a teacher's beside it. */
export class BoardConnection {
  readonly inbox = new Inbox<ServerFrame>();

  private constructor(private readonly socket: WebSocket) {
    socket.binaryType = 'nodebuffer';
    socket.on('message', (data: Buffer) => {
      const decoded = decodeServerFrame(new Uint8Array(data));
      if (decoded.ok) this.inbox.push(decoded.value);
    });
    socket.on('close', (code, reason) => this.inbox.close(code, String(reason)));
  }

  /**
   * Opens the socket with `credential` (`student.<token>` or `bearer.<token>`) and says hello;
   * answers the board's HelloOk frame.
   */
  static async open(wsUrl: string, credential: string, boardId: string): Promise<{ board: BoardConnection; hello: ServerFrame }> {
    const socket = new WebSocket(`${wsUrl}/edu/collab`, [credential, 'norvanta.collab.v1']);
    const board = new BoardConnection(socket);
    await opened(socket);
    board.send(create(ClientFrameSchema, { kind: { case: 'hello', value: create(HelloSchema, { protoVersion: 1, boardId, clientMs: BigInt(Date.now()) }) } }));
    const hello = await board.next('helloOk');
    return { board, hello };
  }

  send(frame: ReturnType<typeof create<typeof ClientFrameSchema>>) {
    const encoded = encodeClientFrame(frame);
    if (!encoded.ok) throw new Error(`unencodable frame: ${encoded.detail}`);
    this.socket.send(encoded.bytes);
  }

  /** Sends an op under a fresh op id; answers the Ack or Reject frame for it. */
  async submit(op: Op): Promise<ServerFrame> {
    const sent: Op = { ...op, opId: op.opId || crypto.randomUUID(), sentMs: BigInt(Date.now()) };
    this.send(create(ClientFrameSchema, { kind: { case: 'op', value: sent } }));
    return this.inbox.next(
      (f) => (f.kind.case === 'ack' && f.kind.value.opId === sent.opId) || (f.kind.case === 'reject' && f.kind.value.opId === sent.opId),
      `the answer to ${sent.opId}`,
    );
  }

  /** A live stroke frame, as drawn before the pen lifts. */
  stroke(strokeId: string, pageId: string, points: number[]) {
    this.send(create(ClientFrameSchema, { kind: { case: 'strokeProgress', value: create(StrokeProgressSchema, { strokeId, pageId, points }) } }));
  }

  next<K extends NonNullable<ServerFrame['kind']['case']>>(kind: K, ms?: number): Promise<ServerFrame> {
    return this.inbox.next((f) => f.kind.case === kind, `board ${kind}`, ms);
  }
  close() {
    this.socket.close(1000, 'bye');
  }
}

/** A signed-in student: GraphQL on the student surface, and the sockets. */
export class StudentClient {
  private constructor(
    readonly url: string,
    readonly token: string,
    readonly accountId: string,
    readonly fullName: string,
    readonly device: string,
  ) {}

  static async signIn(url: string, username: string, password: string, device = `student-${username.replace(/[^A-Za-z0-9_-]/g, '_')}-${'k'.repeat(24)}`): Promise<StudentClient> {
    const body = await studentGraphql(url, '', device,
      'mutation L($input: StudentLoginInput!) { studentLogin(input: $input) { status sessionToken student { id fullName } } }',
      { input: { schoolCode: 'demo', username, password, device: { label: 'Máy tính bảng', platform: 'ANDROID' } } });
    const result = body.data?.studentLogin as { status: string; sessionToken: string | null; student: { id: string; fullName: string } | null } | undefined;
    if (result?.status !== 'OK' || !result.sessionToken || !result.student) throw new Error(`student sign-in refused: ${JSON.stringify(body)}`);
    return new StudentClient(url, result.sessionToken, result.student.id, result.student.fullName, device);
  }

  graphql(query: string, variables: Record<string, unknown> = {}): Promise<GraphqlBody> {
    return studentGraphql(this.url, this.token, this.device, query, variables);
  }

  private async field<T>(name: string, query: string, variables: Record<string, unknown>): Promise<T> {
    const body = await this.graphql(query, variables);
    if (body.errors?.length) throw new StudentRefusal(String(body.errors[0]!.extensions?.reason ?? body.errors[0]!.message));
    return body.data?.[name] as T;
  }

  enter(sessionId: string): Promise<StudentEntry> {
    return this.field('enterSession', 'mutation E($s: ID!) { enterSession(sessionId: $s) { status reason entryId } }', { s: sessionId });
  }
  leave(sessionId: string): Promise<boolean> {
    return this.field('leaveSession', 'mutation L($s: ID!) { leaveSession(sessionId: $s) }', { s: sessionId });
  }
  raiseHand(sessionId: string): Promise<boolean> {
    return this.field('raiseHand', 'mutation H($s: ID!) { raiseHand(sessionId: $s) }', { s: sessionId });
  }
  lowerHand(sessionId: string): Promise<boolean> {
    return this.field('lowerHand', 'mutation H($s: ID!) { lowerHand(sessionId: $s) }', { s: sessionId });
  }
  react(sessionId: string, emoji: 'THUMBS_UP' | 'CLAP' | 'HEART' | 'SMILE' | 'WOW' | 'THINKING'): Promise<boolean> {
    return this.field('sendReaction', 'mutation R($s: ID!, $e: Reaction!) { sendReaction(sessionId: $s, emoji: $e) }', { s: sessionId, e: emoji });
  }
  /** How opening the mic went for the speak turn this device was invited to (`speak.invited`). */
  answerSpeakTurn(sessionId: string, turnId: string, status: 'SPEAKING' | 'FAILED', failReason?: 'MIC_BLOCKED' | 'NO_MIC' | 'NETWORK'): Promise<boolean> {
    return this.field(
      'answerSpeakTurn',
      'mutation T($s: ID!, $t: ID!, $a: TurnAnswer!, $r: SpeakFailReason) { answerSpeakTurn(sessionId: $s, turnId: $t, status: $a, failReason: $r) }',
      { s: sessionId, t: turnId, a: status, r: failReason ?? null },
    );
  }
  /** The class board's id once the student is in the room (null before the board exists). */
  sessionBoard(sessionId: string): Promise<string | null> {
    return this.field('sessionBoard', 'query B($s: ID!) { sessionBoard(sessionId: $s) }', { s: sessionId });
  }

  openChannel(sessionId: string): Promise<StudentChannel> {
    return StudentChannel.open(this.url.replace(/^http/, 'ws'), this.token, sessionId);
  }
  openBoard(boardId: string) {
    return BoardConnection.open(this.url.replace(/^http/, 'ws'), `student.${this.token}`, boardId);
  }
}

/** A refused student step, with the server's reason (ROOM_LOCKED, REMOVED, …). */
export class StudentRefusal extends Error {
  constructor(readonly reason: string) {
    super(`refused: ${reason}`);
  }
}

export async function studentGraphql(url: string, token: string, device: string, query: string, variables: Record<string, unknown>): Promise<GraphqlBody> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', 'X-Requested-With': 'norvanta', 'X-Norvanta-Device': device };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${url}/edu/student/graphql`, { method: 'POST', headers, body: JSON.stringify({ query, variables }) });
  return (await response.json()) as GraphqlBody;
}
