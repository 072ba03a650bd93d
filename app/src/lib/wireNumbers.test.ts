/**
 * The interface's wire numbers against the one table the server's tests read too
 * (conformance/wire_numbers.json), and the board client's pacing against the server's limit.
 */
import { describe, expect, it } from 'vitest';
import table from '../../../conformance/wire_numbers.json';
import * as board from '@norvanta/classroom-kit/board/sync/constants';
import { TokenBucket } from '@norvanta/classroom-kit/board/sync/tokenBucket';
import * as rt from './rt/protocol';
import { COLLAB_PROTOCOL, RT_PROTOCOL } from './shell/endpoints';

const entries = [...table.closeCodes, ...table.protocols, ...table.limits, ...table.rates, ...table.heartbeats];
const tableValue = (name: string): number | string => {
  const entry = entries.find((e) => e.name === name);
  if (!entry) throw new Error(`${name} is not in the table`);
  return entry.value;
};

// Table name → the constant the interface uses for it.
const client: ReadonlyArray<readonly [string, number | string]> = [
  ['CLOSE_BYE', board.CLOSE_BYE],
  ['CLOSE_BYE', rt.BYE_CLOSE_CODE],
  ['CLOSE_DEAD', board.CLOSE_DEAD],
  ['CLOSE_REVOKED', board.CLOSE_REVOKED],
  ['CLOSE_REVOKED', rt.REVOKED_CLOSE_CODE],
  ['CLOSE_SHOWCASE_ENDED', board.CLOSE_SHOWCASE_ENDED],
  ['CLOSE_TAB_HIDDEN', board.CLOSE_TAB_HIDDEN],
  ['CLOSE_NOT_GROUP_MEMBER', board.CLOSE_NOT_GROUP_MEMBER],
  ['COLLAB_PROTO_VERSION', board.PROTO_VERSION],
  ['COLLAB_SUBPROTOCOL', COLLAB_PROTOCOL],
  ['RT_SUBPROTOCOL', RT_PROTOCOL],
  ['OPS_PAGE', board.OPS_PAGE],
  ['OP_RATE', board.OP_RATE],
  ['OP_BURST', board.OP_BURST],
  ['HEALTH_EVERY_MS', board.HEALTH_EVERY_MS],
  ['COLLAB_PROBE_MS', board.PROBE_MS],
  ['COLLAB_DEAD_MS', board.DEAD_MS],
  ['RT_PING_MS', rt.PING_MS],
  ['RT_HOST_PING_MS', rt.HOST_PING_MS],
];

describe('wire numbers', () => {
  it('every table entry has a name of its own and a reason', () => {
    const names = entries.map((e) => e.name);
    expect(new Set(names).size).toBe(names.length);
    for (const e of entries) expect(e.reason.length, e.name).toBeGreaterThan(10);
  });

  it.each(client)('%s is %j in the interface', (name, value) => {
    expect(value).toBe(tableValue(name));
  });

  it('stops retrying after exactly the fatal close codes', () => {
    expect([...board.FATAL_CLOSE].sort()).toEqual([...table.fatalCloseCodes.values].sort());
  });

  it('keeps the health spacing above the gap under which the server drops frames', () => {
    expect(board.HEALTH_EVERY_MS).toBeGreaterThan(tableValue('HEALTH_MIN_GAP_MS') as number);
  });

  it('paces ops so that no second of sending ever exceeds the server limit', () => {
    // The client's own bucket, driven as hard as it allows for five seconds: each op leaves the
    // moment a token is there. Every sliding one-second window of sends must stay within the limit.
    let now = 0;
    const bucket = new TokenBucket(board.OP_RATE, board.OP_BURST, () => now);
    const sent: number[] = [];
    while (now < 5000) {
      if (bucket.take()) sent.push(now);
      else now += bucket.waitMs();
    }
    const limit = tableValue('SERVER_OPS_PER_SECOND') as number;
    let most = 0;
    for (let i = 0, j = 0; i < sent.length; i++) {
      while (sent[i]! - sent[j]! >= 1000) j++;
      most = Math.max(most, i - j + 1);
    }
    expect(most).toBeLessThanOrEqual(limit);
    expect(most).toBeGreaterThanOrEqual(board.OP_RATE); // and still uses the rate it asks for
  });
});
