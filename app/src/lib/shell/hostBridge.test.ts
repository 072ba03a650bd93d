import { describe, expect, it } from 'vitest';
import { HostCommandError, callHost, findHostBridge, type HostBridge } from './hostBridge';

const bridgeLike = { invoke: async () => null, listen: () => () => {} };

describe('findHostBridge', () => {
  it.each([
    ['a scope with the injected bridge', { __NORVANTA_HOST__: Object.freeze({ ...bridgeLike }) }, true],
    ['a scope without it', {}, false],
    ['a bridge without listen', { __NORVANTA_HOST__: { invoke: bridgeLike.invoke } }, false],
    ['something else under the name', { __NORVANTA_HOST__: 'yes' }, false],
    ['no scope', undefined, false],
  ])('%s → found: %s', (_case, scope, found) => {
    expect(findHostBridge(scope) !== null).toBe(found);
  });
});

describe('callHost', () => {
  const bridgeFailingWith = (fail: () => Promise<unknown>): HostBridge => ({
    invoke: fail,
    listen: () => () => {},
  });

  it.each([
    ['a rejection with the host error text', () => Promise.reject('tên bí mật không hợp lệ'), 'tên bí mật không hợp lệ'],
    ['a rejection with an Error', () => Promise.reject(new Error('bridge closed')), 'bridge closed'],
    ['a bridge that throws at once', () => { throw 'no window'; }, 'no window'],
  ])('turns %s into a HostCommandError', async (_case, fail, reason) => {
    const err = await callHost(bridgeFailingWith(fail), 'secret_get', { name: 'x' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(HostCommandError);
    expect(err).toMatchObject({ command: 'secret_get', reason });
  });

  it('passes the arguments and returns the answer', async () => {
    const seen: unknown[] = [];
    const bridge: HostBridge = {
      invoke: async (...call) => {
        seen.push(call);
        return 'ok';
      },
      listen: () => () => {},
    };
    expect(await callHost(bridge, 'open_link', { url: 'https://a' })).toBe('ok');
    expect(await callHost(bridge, 'device_info')).toBe('ok');
    expect(seen).toEqual([['open_link', { url: 'https://a' }], ['device_info']]);
  });
});
