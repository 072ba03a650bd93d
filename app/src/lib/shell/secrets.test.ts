import { describe, expect, it } from 'vitest';
import { HostCommandError } from './hostBridge';
import {
  base64UrlOf,
  createSessionSecrets,
  newDeviceKey,
  replaceSessionHeadersOf,
} from './secrets';
import {
  blockedStore,
  fakeHostBridge,
  memoryStore,
  secretHandlers,
} from './testing/fakeHostBridge';

const fill = (byte: number) => (count: number) => new Uint8Array(count).fill(byte);

describe('device key format', () => {
  it.each([
    [[], ''],
    [[0], 'AA'],
    [[0xfb, 0xff, 0xbf], '-_-_'],
    [[...new TextEncoder().encode('hello')], 'aGVsbG8'],
  ])('Base64url of %j is %s, without padding', (bytes, text) => {
    expect(base64UrlOf(new Uint8Array(bytes))).toBe(text);
  });

  it('is 43 Base64url characters from 32 random bytes', () => {
    expect(newDeviceKey()).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(newDeviceKey(fill(0xff))).toBe(`${'_'.repeat(42)}8`);
    let asked = 0;
    newDeviceKey((count) => {
      asked = count;
      return new Uint8Array(count);
    });
    expect(asked).toBe(32);
  });
});

describe('getDeviceKey', () => {
  it('on first use generates, stores and caches a key; the same page never reads the store again', async () => {
    const store = new Map<string, string>();
    const bridge = fakeHostBridge(secretHandlers(store));
    const secrets = createSessionSecrets(bridge, fill(7));

    const first = await secrets.getDeviceKey();
    expect(first).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(store.get('device-key')).toBe(first);
    expect(bridge.calls).toEqual([
      { command: 'secret_get', args: { name: 'device-key' } },
      { command: 'secret_set', args: { name: 'device-key', value: first } },
    ]);

    expect(await secrets.getDeviceKey()).toBe(first);
    expect(await secrets.getDeviceKey()).toBe(first);
    expect(bridge.calls).toHaveLength(2);
  });

  it('after a restart reads the stored key back instead of making a new one', async () => {
    const store = new Map([['device-key', 'stored-key-from-an-earlier-run']]);
    const bridge = fakeHostBridge(secretHandlers(store));
    const secrets = createSessionSecrets(bridge, () => {
      throw new Error('no key should be generated');
    });

    expect(await secrets.getDeviceKey()).toBe('stored-key-from-an-earlier-run');
    expect(bridge.callsOf('secret_set')).toHaveLength(0);
  });

  it('gives calls racing on first use one and the same stored key', async () => {
    const store = new Map<string, string>();
    const bridge = fakeHostBridge(secretHandlers(store));
    let n = 0;
    const secrets = createSessionSecrets(bridge, (count) => new Uint8Array(count).fill(++n));

    const keys = await Promise.all([secrets.getDeviceKey(), secrets.getDeviceKey()]);
    expect(keys[0]).toBe(keys[1]);
    expect(store.get('device-key')).toBe(keys[0]);
    expect(bridge.callsOf('secret_set')).toHaveLength(1);
  });

  it('passes a store failure to the caller and tries again on the next call', async () => {
    const store = new Map<string, string>();
    let failures = 1;
    const handlers = secretHandlers(store);
    const bridge = fakeHostBridge({
      ...handlers,
      secret_set: (args) => {
        if (failures-- > 0) throw 'kho bí mật bị khoá';
        return handlers.secret_set!(args);
      },
    });
    const secrets = createSessionSecrets(bridge, fill(1));

    const failure = await secrets.getDeviceKey().catch((err: unknown) => err);
    expect(failure).toBeInstanceOf(HostCommandError);
    expect(failure).toMatchObject({ command: 'secret_set', reason: 'kho bí mật bị khoá' });

    const key = await secrets.getDeviceKey();
    expect(key).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(store.get('device-key')).toBe(key);
  });
});

describe('session token', () => {
  it('is stored, read back and deleted through the host', async () => {
    const store = new Map<string, string>();
    const secrets = createSessionSecrets(fakeHostBridge(secretHandlers(store)));

    expect(await secrets.getToken()).toBeNull();
    await secrets.setToken('tok-1');
    expect(store.get('session-token')).toBe('tok-1');
    expect(await secrets.getToken()).toBe('tok-1');
    await secrets.setToken(null);
    expect(store.has('session-token')).toBe(false);
    expect(await secrets.getToken()).toBeNull();
  });

  it('treats an empty token as signing out, never storing an empty secret', async () => {
    const store = new Map([['session-token', 'old']]);
    const bridge = fakeHostBridge(secretHandlers(store));
    await createSessionSecrets(bridge).setToken('');
    expect(store.has('session-token')).toBe(false);
    expect(bridge.callsOf('secret_set')).toHaveLength(0);
  });

  it('passes host failures to the caller as HostCommandError', async () => {
    const secrets = createSessionSecrets(
      fakeHostBridge({
        secret_get: () => {
          throw 'không đọc được kho bí mật';
        },
      }),
    );
    await expect(secrets.getToken()).rejects.toMatchObject({
      name: 'HostCommandError',
      command: 'secret_get',
      reason: 'không đọc được kho bí mật',
    });
  });

  it('is invisible in the browser, where the session is a cookie', async () => {
    const secrets = createSessionSecrets(null);
    await secrets.setToken('tok');
    expect(await secrets.getToken()).toBeNull();
    expect(await secrets.getDeviceKey()).toBeNull();
  });
});

describe('replaceSessionHeadersOf', () => {
  const withStudentToken = () => memoryStore({ 'secret:session-token': 'student-tok' });

  it.each([
    ['browser with a student token', false, withStudentToken, { 'X-Norvanta-Replace-Session': 'student-tok' }],
    ['browser without one', false, () => memoryStore(), {}],
    ['browser with an empty one', false, () => memoryStore({ 'secret:session-token': '' }), {}],
    ['browser with blocked storage', false, blockedStore, {}],
    ['desktop host, even with a token', true, withStudentToken, {}],
  ])('%s', (_case, isHost, store, headers) => {
    expect(replaceSessionHeadersOf(isHost, store)).toEqual(headers);
  });
});
