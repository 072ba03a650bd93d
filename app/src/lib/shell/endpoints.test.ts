import { describe, expect, it } from 'vitest';
import {
  assetUrlOf,
  collabHttpOf,
  collabUrlOf,
  endpointsOf,
  hostSchoolCodeOf,
  protocolsWith,
  schoolWebAddressOf,
  withSchoolParam,
} from './endpoints';
import { settingsOf } from './settings';

describe('collabUrlOf', () => {
  it.each([
    ['wss://h/p/ws', 'wss://h/p/collab'],
    ['ws://h/edu/ws?school=a', 'ws://h/edu/collab?school=a'],
    ['ws://127.0.0.1:58081/edu/ws', 'ws://127.0.0.1:58081/edu/collab'],
    ['wss://api.example/tolvek-conf-bff-school/ws', 'wss://api.example/tolvek-conf-bff-school/collab'],
    ['/edu/ws', '/edu/collab'],
    // unchanged: /ws is not the final path segment, or not a path at all
    ['ws://h/wsx', 'ws://h/wsx'],
    ['ws://h/ws/more', 'ws://h/ws/more'],
    ['ws://h/news', 'ws://h/news'],
    ['wss://ws', 'wss://ws'],
    ['ws://h/x?next=/ws', 'ws://h/x?next=/ws'],
  ])('%s → %s', (rt, collab) => {
    expect(collabUrlOf(rt)).toBe(collab);
  });
});

describe('collabHttpOf', () => {
  it.each([
    ['http://127.0.0.1:58081/edu/graphql', 'http://127.0.0.1:58081/edu/collab'],
    ['/edu/graphql', '/edu/collab'],
    ['https://api.example/tolvek-conf-bff-school/graphql', 'https://api.example/tolvek-conf-bff-school/collab'],
    ['https://h/graphql/v2', 'https://h/graphql/v2'],
  ])('%s → %s', (graphql, http) => {
    expect(collabHttpOf(graphql)).toBe(http);
  });
});

describe('withSchoolParam', () => {
  it.each([
    ['ws://h/edu/ws', null, 'ws://h/edu/ws'],
    ['ws://h/edu/ws', '', 'ws://h/edu/ws'],
    ['ws://h/edu/ws', 'abc', 'ws://h/edu/ws?school=abc'],
    ['ws://h/edu/ws?v=1', 'abc', 'ws://h/edu/ws?v=1&school=abc'],
    ['ws://h/edu/ws', 'a b&c', 'ws://h/edu/ws?school=a%20b%26c'],
  ])('%s with %j → %s', (url, code, expected) => {
    expect(withSchoolParam(url, code)).toBe(expected);
  });
});

describe('assetUrlOf', () => {
  const page = 'https://abc.norvanta.vn/lop/1';
  it.each([
    [null, '/edu/graphql', page, null],
    ['', '/edu/graphql', page, null],
    ['https://cdn.example/logo.png', '/edu/graphql', page, 'https://cdn.example/logo.png'],
    ['logo.png', '/edu/graphql', page, 'logo.png'],
    ['/edu/files/logo.png', '/edu/graphql', page, 'https://abc.norvanta.vn/edu/files/logo.png'],
    [
      '/files/logo.png',
      'http://127.0.0.1:58081/edu/graphql',
      'norvanta-app://localhost/index.html',
      'http://127.0.0.1:58081/files/logo.png',
    ],
    // a relative endpoint with no page address cannot be resolved: the path is kept
    ['/edu/files/logo.png', '/edu/graphql', undefined, '/edu/files/logo.png'],
  ])('%j against %s on %s → %j', (path, graphql, href, expected) => {
    expect(assetUrlOf(path, graphql, href)).toBe(expected);
  });
});

describe('hostSchoolCodeOf', () => {
  it.each([
    [false, 'abc.norvanta.vn', 'abc'],
    [false, 'ABC.Norvanta.VN', 'abc'],
    [false, 'api.norvanta.vn', null],
    [false, 'a.b.norvanta.vn', null],
    [false, 'norvanta.vn', null],
    [false, '.norvanta.vn', null],
    [false, 'abc.other.vn', null],
    [false, 'abcnorvanta.vn', null],
    [true, 'abc.norvanta.vn', null],
  ])('desktop=%s, %s → %j', (isHost, hostName, code) => {
    expect(hostSchoolCodeOf(isHost, hostName, 'norvanta.vn')).toBe(code);
  });

  it('reads the code in front of the local base domain', () => {
    expect(hostSchoolCodeOf(false, 'demo.localhost', 'localhost')).toBe('demo');
    expect(hostSchoolCodeOf(false, 'localhost', 'localhost')).toBeNull();
  });
});

it('prints a school web address on the public domain', () => {
  expect(schoolWebAddressOf('abc', 'norvanta.vn')).toBe('abc.norvanta.vn');
});

describe('protocolsWith', () => {
  it.each([
    ['tok', 'norvanta.rt.v1', ['bearer.tok', 'norvanta.rt.v1']],
    [null, 'norvanta.rt.v1', ['norvanta.rt.v1']],
    ['', 'norvanta.rt.v1', ['norvanta.rt.v1']],
    ['tok', 'norvanta.collab.v1', ['bearer.tok', 'norvanta.collab.v1']],
    [null, 'norvanta.collab.v1', ['norvanta.collab.v1']],
  ])('token %j, %s → %j', (token, protocol, expected) => {
    expect(protocolsWith(token, protocol)).toEqual(expected);
  });
});

describe('endpointsOf', () => {
  it('uses the app URLs inside the desktop host and ignores any school code', () => {
    const settings = settingsOf({}, { protocol: 'https:', host: 'abc.norvanta.vn' });
    expect(endpointsOf(true, settings, 'abc')).toEqual({
      graphqlUrl: 'http://127.0.0.1:58081/edu/graphql',
      rtUrl: 'ws://127.0.0.1:58081/edu/ws',
      collabUrl: 'ws://127.0.0.1:58081/edu/collab',
      collabHttp: 'http://127.0.0.1:58081/edu/collab',
    });
  });

  it("uses the browser URLs with the page's school code in the browser", () => {
    const settings = settingsOf({}, { protocol: 'https:', host: 'abc.norvanta.vn' });
    expect(endpointsOf(false, settings, 'abc')).toEqual({
      graphqlUrl: '/edu/graphql',
      rtUrl: 'wss://abc.norvanta.vn/edu/ws?school=abc',
      collabUrl: 'wss://abc.norvanta.vn/edu/collab?school=abc',
      collabHttp: '/edu/collab',
    });
  });

  it('derives every endpoint from the configured URLs, whatever their context path', () => {
    const settings = settingsOf(
      {
        VITE_APP_API_URL: 'https://api.example/tolvek-conf-bff-school/graphql',
        VITE_APP_WS_URL: 'wss://api.example/tolvek-conf-bff-school/ws',
      },
      null,
    );
    expect(endpointsOf(true, settings, null)).toMatchObject({
      collabUrl: 'wss://api.example/tolvek-conf-bff-school/collab',
      collabHttp: 'https://api.example/tolvek-conf-bff-school/collab',
    });
  });
});
