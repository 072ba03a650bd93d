// Local settings of ink: the smooth pen (`InkConfig`) and the core flag choosing the live-stroke
// path. Each is a stored local setting that a query parameter of the page address overwrites and
// stores. Read once per load of the interface; storage may be unavailable (then the defaults).

/** Smooth-pen settings. */
export interface InkConfig {
  readonly on: boolean;
  /** Settled-stroke quantum in px (0 to 0.5). */
  readonly delta: number;
  /** Samples looked ahead before a sample is fixed while the pen moves slowly (0 to 8). */
  readonly lookahead: number;
  /** Record raw mouse events of strokes. */
  readonly trace: boolean;
}

export const INK_DEFAULTS: InkConfig = Object.freeze({ on: true, delta: 0.18, lookahead: 3, trace: false });

/** Stored keys and their query names. */
export const INK_KEYS = {
  on: ['norvanta.inkCond', 'inkCond'],
  delta: ['norvanta.inkSettleDelta', 'inkSettleDelta'],
  lookahead: ['norvanta.inkLookahead', 'inkLookahead'],
  trace: ['norvanta.inkTrace', 'inkTrace'],
} as const;

export const CORE_FLAG_KEY = 'norvanta.boardCore';
export const CORE_FLAG_QUERY = 'boardCore';
/** The two stored values of the core flag. */
export const CORE_FLAG_CORE = 'core';
export const CORE_FLAG_BUILTIN = 'builtin';

/** The key-value storage the settings live in (local storage). */
export interface SettingStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The stored value of a setting after the page address had its say. */
export function setting(store: SettingStore | null, query: URLSearchParams, key: string, name: string): string | null {
  const asked = query.get(name);
  try {
    if (asked !== null) {
      store?.setItem(key, asked);
      return asked;
    }
    return store?.getItem(key) ?? null;
  } catch {
    return asked;
  }
}

const number = (raw: string | null, fallback: number) => {
  if (raw === null || raw.trim() === '') return fallback;
  const v = Number(raw);
  return Number.isFinite(v) ? v : fallback;
};

export function readInkConfig(store: SettingStore | null, query: URLSearchParams, defaultOn = INK_DEFAULTS.on): InkConfig {
  const on = setting(store, query, ...INK_KEYS.on);
  const delta = number(setting(store, query, ...INK_KEYS.delta), INK_DEFAULTS.delta);
  const lookahead = Math.round(number(setting(store, query, ...INK_KEYS.lookahead), INK_DEFAULTS.lookahead));
  return {
    on: on === 'on' ? true : on === 'off' ? false : defaultOn,
    delta: Math.min(0.5, Math.max(0, delta)),
    lookahead: Math.min(8, Math.max(0, lookahead)),
    trace: setting(store, query, ...INK_KEYS.trace) === 'on',
  };
}

/** Whether the core live-stroke path is chosen; absent, the build's default decides. */
export function readCoreFlag(store: SettingStore | null, query: URLSearchParams, buildDefault = false): boolean {
  const v = setting(store, query, CORE_FLAG_KEY, CORE_FLAG_QUERY);
  return v === CORE_FLAG_CORE ? true : v === CORE_FLAG_BUILTIN ? false : buildDefault;
}

/** The settings of this page of the interface, read once. */
let loaded: { ink: InkConfig; coreLive: boolean } | null = null;

/** The page's local storage, none where it is unavailable. */
export function pageSettingStore(): SettingStore | null {
  try {
    return typeof localStorage === 'object' ? localStorage : null;
  } catch {
    return null;
  }
}

/** The query of the page address (empty outside a page). */
export function pageQuery(): URLSearchParams {
  return new URLSearchParams(typeof location === 'object' ? location.search : '');
}

export function pageInkSettings(): { ink: InkConfig; coreLive: boolean } {
  if (loaded) return loaded;
  const store = pageSettingStore();
  const query = pageQuery();
  loaded = { ink: readInkConfig(store, query), coreLive: readCoreFlag(store, query) };
  return loaded;
}
