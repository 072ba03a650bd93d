import { describe, expect, it } from 'vitest';
import shared from '../../../../conformance/realtime_messages.json';
import { RT_FIELD_KINDS, RT_MESSAGES, RT_MESSAGE_TYPES, rtMessageOf, type RtFrame } from './messages';

interface SharedMessage {
  readonly type: string;
  readonly fields: readonly string[];
  readonly required: readonly string[];
}

// The table the school server reads too.
const table = (shared as { messages: SharedMessage[] }).messages;

describe('message table', () => {
  it('names the same types, in the same order, as the shared table', () => {
    expect(RT_MESSAGE_TYPES).toEqual(table.map((m) => m.type));
  });

  it.each(table)('$type has the shared fields and required fields', ({ type, fields, required }) => {
    const ours = RT_MESSAGES[type as keyof typeof RT_MESSAGES];
    expect(ours.fields).toEqual(fields);
    expect(ours.required).toEqual(required);
  });

  it('gives every field a kind and has no field that no message uses', () => {
    const used = new Set(table.flatMap((m) => m.fields));
    expect(new Set(Object.keys(RT_FIELD_KINDS))).toEqual(used);
  });
});

describe('rtMessageOf', () => {
  const frame = (fields: Record<string, unknown>) => fields as unknown as RtFrame;

  it.each([
    {
      name: 'a complete message',
      frame: { type: 'screenshare.changed', session_id: 's1', share_id: 'x', sharer_account_id: 'a', state: 'STARTED', version: 3 },
      ok: true,
    },
    {
      name: 'a missing required field',
      frame: { type: 'screenshare.changed', session_id: 's1', share_id: 'x', state: 'STARTED' },
      ok: false,
    },
    { name: 'a required field that is null', frame: { type: 'bus.status', ok: null }, ok: false },
    { name: 'optional fields left out', frame: { type: 'session.changed' }, ok: true },
    { name: 'an optional field that is null', frame: { type: 'session.changed', parts: null }, ok: true },
    { name: 'a version that is text', frame: { type: 'session.changed', version: '5' }, ok: false },
    { name: 'parts that are not a list of text', frame: { type: 'session.changed', parts: ['board', 2] }, ok: false },
    { name: 'counts as numbers', frame: { type: 'activity.quickcheck.changed', counts: [1, 0, 4] }, ok: true },
    { name: 'an inline chat message that is a list', frame: { type: 'chat.message', message: [] }, ok: false },
    { name: 'a time as milliseconds', frame: { type: 'group.submitted', submitted_at: 1_700_000_000_000 }, ok: true },
    { name: 'a field the table does not know', frame: { type: 'speak.changed', extra: { a: 1 } }, ok: true },
  ])('$name → $ok', ({ frame: fields, ok }) => {
    const type = fields.type as keyof typeof RT_MESSAGES;
    expect(rtMessageOf(frame(fields), type) !== null).toBe(ok);
  });

  it('answers null for another type', () => {
    expect(rtMessageOf(frame({ type: 'pong' }), 'bus.status')).toBeNull();
    expect(rtMessageOf(null, 'pong')).toBeNull();
  });

  it('types the fields it checked', () => {
    const m = rtMessageOf(frame({ type: 'group.speaking.changed', speaking: true, group_id: 'g' }), 'group.speaking.changed');
    const speaking: boolean | undefined = m?.speaking;
    expect(speaking).toBe(true);
  });
});
