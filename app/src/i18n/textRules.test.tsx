/**
 * How a text is chosen: plural forms by the language's rules, gender context, level variants asked
 * for by their full key, a missing key, plain-text interpolation, the kit's language following the
 * enclosing provider, and every table key resolving to its own text through the service.
 */
import { cleanup, render, screen } from '@testing-library/react';
import i18next from 'i18next';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  KIT_LANGUAGES,
  KIT_TABLES,
  RoomLanguageProvider,
  RoomLanguageScope,
  addReviewStrings,
  addRoomStrings,
  kitT,
  useReviewT,
  useRoomT,
  type KitLng,
  type KitNamespace,
  type TextVars,
} from '@norvanta/classroom-kit';
import { APP_TABLE, keysOf, type AppKey } from './appTable';
import { initI18n } from './i18n';
import { appList, appT } from './useT';

/**
 * Room keys for the rules that only the room table exercises (gender context, level variants);
 * the room table is written as its screens are built, so the cases bring their own texts.
 * `probeN` tells the plural forms apart; `onlyVi` exists in one language only.
 */
const ROOM_CASES: Record<KitLng, Record<string, string>> = {
  vi: {
    bTeacherCall: 'Giáo viên',
    bTeacherCall_male: 'Thầy',
    bTeacherCall_female: 'Cô',
    mathSearchHint: 'Tìm công thức: căn, phân số, mũ…',
    mathSearchHint_g12: 'Tìm: cộng, so sánh, đơn vị…',
    probeN_one: 'one {{count}}',
    probeN_other: 'other {{count}}',
    onlyVi: 'Chỉ có tiếng Việt',
  },
  en: {
    bTeacherCall: 'Teacher',
    bTeacherCall_male: 'Mr',
    bTeacherCall_female: 'Ms',
    mathSearchHint: 'Find a formula: root, fraction, power…',
    mathSearchHint_g12: 'Find: add, compare, units…',
    probeN_one: 'one {{count}}',
    probeN_other: 'other {{count}}',
  },
};

beforeAll(() => {
  initI18n();
  for (const lng of KIT_LANGUAGES) i18next.addResources(lng, 'room', ROOM_CASES[lng]);
});

afterEach(cleanup);

interface Case {
  readonly ns: KitNamespace;
  readonly lng: KitLng;
  readonly key: string;
  readonly vars?: TextVars;
  readonly text: string;
}

describe('choosing a kit text', () => {
  it.each<[string, Case]>([
    ['English count 1 takes _one', { ns: 'records', lng: 'en', key: 'starsN', vars: { count: 1 }, text: '1 star' }],
    ['English count 2 takes _other', { ns: 'records', lng: 'en', key: 'starsN', vars: { count: 2 }, text: '2 stars' }],
    ['Vietnamese count 1 reads as other', { ns: 'records', lng: 'vi', key: 'starsN', vars: { count: 1 }, text: '1 sao' }],
    ['Vietnamese count 1 takes _other', { ns: 'room', lng: 'vi', key: 'probeN', vars: { count: 1 }, text: 'other 1' }],
    ['Vietnamese count 2 takes _other', { ns: 'room', lng: 'vi', key: 'probeN', vars: { count: 2 }, text: 'other 2' }],
    ['English count 1 takes _one (probe)', { ns: 'room', lng: 'en', key: 'probeN', vars: { count: 1 }, text: 'one 1' }],
    ['English count 0 takes _other', { ns: 'room', lng: 'en', key: 'probeN', vars: { count: 0 }, text: 'other 0' }],
    ['male context', { ns: 'room', lng: 'vi', key: 'bTeacherCall', vars: { context: 'male' }, text: 'Thầy' }],
    ['female context', { ns: 'room', lng: 'en', key: 'bTeacherCall', vars: { context: 'female' }, text: 'Ms' }],
    ['no gender known', { ns: 'room', lng: 'vi', key: 'bTeacherCall', text: 'Giáo viên' }],
    ['a context the table lacks', { ns: 'room', lng: 'en', key: 'bTeacherCall', vars: { context: 'other' }, text: 'Teacher' }],
    ['a level variant the table holds', { ns: 'room', lng: 'vi', key: 'mathSearchHint_g12', text: 'Tìm: cộng, so sánh, đơn vị…' }],
    ['a level variant the table lacks shows its key', { ns: 'room', lng: 'vi', key: 'mathSearchHint_g612', text: 'mathSearchHint_g612' }],
    ['a lacking variant never takes the plain text', { ns: 'room', lng: 'en', key: 'mathSearchHint_kid', text: 'mathSearchHint_kid' }],
    ['a key one language lacks never takes the other', { ns: 'room', lng: 'en', key: 'onlyVi', text: 'onlyVi' }],
    ['a missing key', { ns: 'review', lng: 'vi', key: 'noSuchKey', text: 'noSuchKey' }],
    ['a missing plural', { ns: 'records', lng: 'en', key: 'noSuchN', vars: { count: 2 }, text: 'noSuchN' }],
    ['the table fixed by the namespace', { ns: 'review', lng: 'en', key: 'starsN_one', text: 'starsN_one' }],
    ['values as plain text', { ns: 'review', lng: 'vi', key: 'workViewTitle', vars: { name: '<b>An</b> & "Bình"' }, text: 'Bài của <b>An</b> & "Bình"' }],
    ['values as plain text in English', { ns: 'records', lng: 'en', key: 'lobbyNote', vars: { time: "<i>19:02</i> 'x'" }, text: "Waited in the waiting room from <i>19:02</i> 'x' and was not let in." }],
  ])('%s', (_what, { ns, lng, key, vars, text }) => {
    expect(kitT(ns, lng)(key, vars)).toBe(text);
  });

  it('adding a table twice keeps what is there', () => {
    i18next.addResource('en', 'records', 'starsN_one', 'kept');
    addReviewStrings();
    addRoomStrings();
    expect(kitT('records', 'en')('starsN', { count: 1 })).toBe('kept');
    expect(kitT('room', 'en')('bTeacherCall')).toBe('Teacher');
    i18next.addResource('en', 'records', 'starsN_one', KIT_TABLES.records.en.starsN_one ?? '');
  });
});

describe('choosing an application text', () => {
  it.each<[string, AppKey, TextVars | undefined, string]>([
    ['the adult form, never _student', 's15.help', undefined, 'Chưa có phiếu đăng nhập? Nhờ nhà trường cấp mã trường, tên đăng nhập và mật khẩu.'],
    ['values as plain text', 's18.flash.notYet', { subject: '<b>Toán</b> & Văn', time: '19:00' }, '<b>Toán</b> & Văn chưa tới giờ học — mở lúc 19:00'],
    ['a missing key', 's18.flash.nope' as AppKey, undefined, 's18.flash.nope'],
    ['a variant the table lacks', 's18.live_student' as AppKey, undefined, 's18.live_student'],
  ])('%s', (_what, key, vars, text) => {
    expect(appT()(key, vars)).toBe(text);
  });

  it('returns the weekday names as a list', () => {
    expect(appList('dow')).toEqual(['Chủ nhật', 'Thứ Hai', 'Thứ Ba', 'Thứ Tư', 'Thứ Năm', 'Thứ Sáu', 'Thứ Bảy']);
  });
});

describe('every written key', () => {
  it('resolves to its own text through the service', () => {
    const wrong: string[] = [];
    const t = appT();
    for (const key of keysOf(APP_TABLE).filter((key) => key !== 'dow')) {
      const own = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], APP_TABLE);
      if (t(key as AppKey) !== own) wrong.push(`app ${key}`);
    }
    for (const ns of ['room', 'records', 'review'] as const) {
      for (const lng of KIT_LANGUAGES) {
        const kt = kitT(ns, lng);
        for (const [key, own] of Object.entries(KIT_TABLES[ns][lng])) {
          if (kt(key) !== own) wrong.push(`${ns}/${lng} ${key}`);
        }
      }
    }
    expect(wrong).toEqual([]);
  });
});

function Texts() {
  const rt = useRoomT();
  const records = useReviewT('records');
  return (
    <p data-testid="texts">
      {rt('bTeacherCall', { context: 'male' })} | {records('arrLate')}
    </p>
  );
}

describe('the kit language follows the enclosing provider', () => {
  it.each<[string, React.ReactNode, string]>([
    ['Vietnamese outside any provider', <Texts />, 'Thầy | Đi muộn'],
    ['an English subject', <RoomLanguageProvider language="EN"><Texts /></RoomLanguageProvider>, 'Mr | Late'],
    ['a Vietnamese subject', <RoomLanguageProvider language="VI"><Texts /></RoomLanguageProvider>, 'Thầy | Đi muộn'],
    ['an unknown language', <RoomLanguageProvider language={null}><Texts /></RoomLanguageProvider>, 'Thầy | Đi muộn'],
    [
      'a Vietnamese area inside an English room',
      <RoomLanguageProvider language="EN"><RoomLanguageScope language="VI"><Texts /></RoomLanguageScope></RoomLanguageProvider>,
      'Thầy | Đi muộn',
    ],
    [
      'an English area inside a Vietnamese room',
      <RoomLanguageProvider language="VI"><RoomLanguageScope language="EN"><Texts /></RoomLanguageScope></RoomLanguageProvider>,
      'Mr | Late',
    ],
  ])('%s', (_what, tree, text) => {
    render(tree);
    expect(screen.getByTestId('texts').textContent).toBe(text);
  });

  it('keeps application texts Vietnamese inside an English room', () => {
    function Mixed() {
      return <p data-testid="mixed">{appT()('s18.flash.forbidden')}</p>;
    }
    render(<RoomLanguageProvider language="EN"><Mixed /></RoomLanguageProvider>);
    expect(screen.getByTestId('mixed').textContent).toBe('Tài khoản này không thuộc lớp nên chưa vào được.');
    expect(document.documentElement.lang).toBe('en');
  });
});
