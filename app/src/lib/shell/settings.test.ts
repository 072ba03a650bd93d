import { describe, expect, it } from 'vitest';
import { pageWsUrl, settingsOf } from './settings';

describe('settingsOf', () => {
  it('falls back to the local school server for every setting the build leaves empty', () => {
    const expected = {
      appApiUrl: 'http://127.0.0.1:58081/edu/graphql',
      browserGraphqlUrl: '/edu/graphql',
      appWsUrl: 'ws://127.0.0.1:58081/edu/ws',
      browserWsUrl: 'ws://localhost/edu/ws',
      baseDomain: 'localhost',
      publicDomain: 'norvanta.vn',
    };
    expect(settingsOf({}, null)).toEqual(expected);
    expect(
      settingsOf(
        {
          VITE_APP_API_URL: '',
          VITE_BROWSER_GRAPHQL_URL: '  ',
          VITE_APP_WS_URL: undefined,
          VITE_BROWSER_WS_URL: '',
          VITE_BASE_DOMAIN: '',
          VITE_PUBLIC_DOMAIN: '',
        },
        null,
      ),
    ).toEqual(expected);
  });

  it('takes every value the build sets', () => {
    expect(
      settingsOf(
        {
          VITE_APP_API_URL: 'https://api.example/x/graphql',
          VITE_BROWSER_GRAPHQL_URL: 'https://api.example/x/graphql',
          VITE_APP_WS_URL: 'wss://api.example/x/ws',
          VITE_BROWSER_WS_URL: 'wss://api.example/x/ws',
          VITE_BASE_DOMAIN: 'example',
          VITE_PUBLIC_DOMAIN: 'example',
        },
        { protocol: 'https:', host: 'abc.example' },
      ),
    ).toEqual({
      appApiUrl: 'https://api.example/x/graphql',
      browserGraphqlUrl: 'https://api.example/x/graphql',
      appWsUrl: 'wss://api.example/x/ws',
      browserWsUrl: 'wss://api.example/x/ws',
      baseDomain: 'example',
      publicDomain: 'example',
    });
  });
});

describe('pageWsUrl', () => {
  it.each([
    [{ protocol: 'https:', host: 'abc.norvanta.vn' }, 'wss://abc.norvanta.vn/edu/ws'],
    [{ protocol: 'http:', host: 'demo.localhost:5173' }, 'ws://demo.localhost:5173/edu/ws'],
    [{ protocol: 'about:', host: '' }, 'ws://localhost/edu/ws'],
    [null, 'ws://localhost/edu/ws'],
  ])('%j → %s', (page, url) => {
    expect(pageWsUrl(page)).toBe(url);
  });
});
