/**
 * What the school server sends on the realtime control channel: every message type, its fields
 * and which of them are always present. The shared table `conformance/realtime_messages.json`
 * is the source both sides read; a test keeps this file in step with it.
 *
 * The channel delivers any JSON object with a string `type` (`RtFrame`); a screen that wants a
 * typed message asks `rtMessageOf(frame, type)`, which checks the fields before trusting them.
 */

/** How a field's value looks on the wire. */
type FieldKind = 'string' | 'number' | 'boolean' | 'strings' | 'numbers' | 'object' | 'time';

interface FieldValues {
  string: string;
  number: number;
  boolean: boolean;
  strings: readonly string[];
  numbers: readonly number[];
  object: Readonly<Record<string, unknown>>;
  /** An ISO time or Unix milliseconds, as the server wrote it. */
  time: string | number;
}

/** Every field name used by a server message, with the shape of its value. */
export const RT_FIELD_KINDS = {
  session_id: 'string',
  version: 'number',
  parts: 'strings',
  reason: 'string',
  entry_id: 'string',
  device_label: 'string',
  turn_id: 'string',
  from_account_id: 'string',
  emoji: 'string',
  class_id: 'string',
  removal_id: 'string',
  locked: 'boolean',
  controller_account_id: 'string',
  seq: 'number',
  kind: 'string',
  group_id: 'string',
  message: 'object',
  message_id: 'string',
  hidden: 'boolean',
  share_id: 'string',
  sharer_account_id: 'string',
  state: 'string',
  share_version: 'number',
  activity_id: 'string',
  status: 'string',
  groups_version: 'number',
  changed_by: 'string',
  task_version: 'number',
  mic_version: 'number',
  speaker_id: 'string',
  speaking: 'boolean',
  submitted_at: 'time',
  by: 'string',
  invite_kind: 'string',
  invited_at: 'time',
  server_now: 'time',
  timer_id: 'string',
  label: 'string',
  ends_at_ms: 'number',
  server_now_ms: 'number',
  pick_id: 'string',
  account_id: 'string',
  display_name: 'string',
  quick_check_id: 'string',
  answered: 'number',
  total: 'number',
  counts: 'numbers',
  shared: 'boolean',
  quiz_run_id: 'string',
  limit_s: 'number',
  show_agg: 'boolean',
  actor_id: 'string',
  actor_name: 'string',
  submitted: 'number',
  star_id: 'string',
  student_id: 'string',
  delta: 'number',
  visibility: 'string',
  off: 'boolean',
  reactions_version: 'number',
  ok: 'boolean',
  bus_ok: 'boolean',
  code: 'string',
} as const satisfies Record<string, FieldKind>;

export type RtFieldName = keyof typeof RT_FIELD_KINDS;

interface MessageShape {
  readonly fields: readonly RtFieldName[];
  readonly required: readonly RtFieldName[];
}

const shape = <const F extends readonly RtFieldName[], const R extends readonly F[number][] = []>(
  fields: F,
  required?: R,
): { readonly fields: F; readonly required: R } => ({
  fields,
  required: (required ?? []) as R,
});

const CHANGED = shape(['session_id', 'version']);
const SPEAK_TURN = shape(['session_id', 'turn_id', 'from_account_id', 'version'], ['turn_id']);
const WITH_PARTS = shape(['session_id', 'parts', 'version']);
const REMOVAL = shape(['session_id', 'removal_id', 'version']);
const CHAT_CHANGE = shape(['session_id', 'message_id', 'seq', 'kind', 'version']);
const GROUP_CHANGE = shape(['session_id', 'group_id', 'version']);

/** Server → client messages, in the shared table's order. */
export const RT_MESSAGES = {
  'lobby.changed': CHANGED,
  'roster.changed': CHANGED,
  'session.changed': WITH_PARTS,
  'session.ended': shape(['session_id', 'reason', 'version']),
  admitted: shape(['session_id', 'entry_id', 'version']),
  'device.superseded': shape(['session_id', 'device_label', 'version']),
  'session.revoked': shape(['reason']),
  'hands.changed': CHANGED,
  'speak.changed': CHANGED,
  'session.settings.changed': CHANGED,
  'speak.invited': SPEAK_TURN,
  'speak.ended': SPEAK_TURN,
  reaction: shape(['session_id', 'from_account_id', 'emoji'], ['emoji']),
  'focus.changed': WITH_PARTS,
  'focus.status.changed': CHANGED,
  'stage.changed': WITH_PARTS,
  'hand.pins.changed': CHANGED,
  'spotlight.changed': CHANGED,
  'class.board_ui.changed': shape(['session_id', 'class_id', 'version']),
  'mic.policy.changed': CHANGED,
  'mic.override.changed': CHANGED,
  'participant.removed': REMOVAL,
  'participant.readmitted': REMOVAL,
  'room.lock.changed': shape(['session_id', 'locked', 'version']),
  'host.changed': shape(['session_id', 'controller_account_id', 'version']),
  'chat.posted': shape(['session_id', 'seq', 'kind', 'group_id', 'version']),
  'chat.message': shape(['session_id', 'seq', 'kind', 'group_id', 'message', 'version']),
  'chat.hidden': shape(['session_id', 'message_id', 'hidden', 'version']),
  'chat.edited': CHAT_CHANGE,
  'chat.recalled': CHAT_CHANGE,
  'chat.direct.activity': CHANGED,
  'chat.settings.changed': CHANGED,
  'screenshare.changed': shape(
    ['session_id', 'share_id', 'sharer_account_id', 'state', 'reason', 'share_version', 'version'],
    ['share_id', 'sharer_account_id', 'state'],
  ),
  'groups.changed': shape([
    'session_id',
    'activity_id',
    'status',
    'groups_version',
    'changed_by',
    'version',
  ]),
  'group.task.changed': shape([
    'session_id',
    'activity_id',
    'group_id',
    'task_version',
    'version',
  ]),
  'group.mic.changed': shape(['session_id', 'group_id', 'locked', 'mic_version', 'version']),
  'group.speaking.changed': shape(
    ['session_id', 'group_id', 'speaker_id', 'speaking', 'version'],
    ['speaking'],
  ),
  'group.hands.changed': GROUP_CHANGE,
  'group.present.changed': GROUP_CHANGE,
  'group.visit.changed': GROUP_CHANGE,
  'group.broadcast.changed': GROUP_CHANGE,
  'group.broadcast.posted': shape(['session_id', 'message_id']),
  'group.submitted': shape([
    'session_id',
    'activity_id',
    'group_id',
    'submitted_at',
    'by',
    'version',
  ]),
  'group.invite': shape([
    'session_id',
    'activity_id',
    'group_id',
    'invite_kind',
    'invited_at',
    'server_now',
    'version',
  ]),
  'activity.timer.changed': shape([
    'session_id',
    'timer_id',
    'state',
    'label',
    'ends_at_ms',
    'server_now_ms',
    'version',
  ]),
  'activity.pick.changed': shape([
    'session_id',
    'pick_id',
    'account_id',
    'display_name',
    'state',
    'version',
  ]),
  'activity.quickcheck.changed': shape([
    'session_id',
    'quick_check_id',
    'state',
    'answered',
    'total',
    'counts',
    'shared',
    'version',
  ]),
  'activity.plan.changed': CHANGED,
  'activity.quiz.changed': shape([
    'session_id',
    'quiz_run_id',
    'state',
    'limit_s',
    'ends_at_ms',
    'server_now_ms',
    'show_agg',
    'actor_id',
    'actor_name',
    'version',
  ]),
  'activity.quiz.progress': shape(['session_id', 'quiz_run_id', 'submitted', 'total', 'version']),
  'activity.star.changed': shape([
    'session_id',
    'star_id',
    'student_id',
    'reason',
    'delta',
    'visibility',
    'version',
  ]),
  'activity.star.visibility.changed': shape(['session_id', 'visibility', 'version']),
  'class.reactions.changed': shape(['session_id', 'off', 'by', 'reactions_version', 'version']),
  watching: shape(['session_id']),
  'bus.status': shape(['ok'], ['ok']),
  pong: shape(['bus_ok']),
  error: shape(['code', 'session_id'], ['code']),
} as const satisfies Record<string, MessageShape>;

export type RtMessageType = keyof typeof RT_MESSAGES;

export const RT_MESSAGE_TYPES = Object.keys(RT_MESSAGES) as readonly RtMessageType[];

type ValueOf<F extends RtFieldName> = FieldValues[(typeof RT_FIELD_KINDS)[F]];

type Shape<T extends RtMessageType> = (typeof RT_MESSAGES)[T];
type RequiredOf<T extends RtMessageType> = Shape<T>['required'][number];
type OptionalOf<T extends RtMessageType> = Exclude<Shape<T>['fields'][number], RequiredOf<T>>;

/** One server message of type `T`, with its fields typed. */
export type RtMessageOf<T extends RtMessageType> = { readonly type: T } & {
  readonly [F in RequiredOf<T>]: ValueOf<F>;
} & { readonly [F in OptionalOf<T>]?: ValueOf<F> | null };

/** Any known server message. */
export type RtMessage = { [T in RtMessageType]: RtMessageOf<T> }[RtMessageType];

/** A frame as the channel delivers it: a JSON object with a string `type`, nothing checked. */
export interface RtFrame {
  readonly type: string;
  readonly [field: string]: unknown;
}

export function isRtMessageType(type: string): type is RtMessageType {
  return Object.hasOwn(RT_MESSAGES, type);
}

function fitsKind(value: unknown, kind: FieldKind): boolean {
  switch (kind) {
    case 'string':
      return typeof value === 'string';
    case 'number':
      return typeof value === 'number' && Number.isFinite(value);
    case 'boolean':
      return typeof value === 'boolean';
    case 'strings':
      return Array.isArray(value) && value.every((item) => typeof item === 'string');
    case 'numbers':
      return Array.isArray(value) && value.every((item) => typeof item === 'number');
    case 'object':
      return typeof value === 'object' && value !== null && !Array.isArray(value);
    case 'time':
      return typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value));
  }
}

/**
 * The frame as a typed message of type `type`, or null when it is another type, misses a
 * required field, or carries a known field with a value of the wrong shape (null counts as
 * absent). Fields the table does not know are kept and ignored.
 */
export function rtMessageOf<T extends RtMessageType>(
  frame: RtFrame | null | undefined,
  type: T,
): RtMessageOf<T> | null {
  if (frame == null || frame.type !== type) return null;
  const { fields, required } = RT_MESSAGES[type] as MessageShape;
  for (const field of fields) {
    const value = frame[field];
    if (value == null) {
      if (required.includes(field)) return null;
    } else if (!fitsKind(value, RT_FIELD_KINDS[field])) {
      return null;
    }
  }
  return frame as unknown as RtMessageOf<T>;
}
