import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MyDay, RoomEntry } from '../../api';
import { CARD_SESSION_KEY } from '../../app/myDay/cardSession';
import { MY_DAY_LIVE_POLL_MS, MY_DAY_POLL_MS } from '../../app/myDay/polling';
import { UPCOMING_OPEN_KEY } from '../../app/myDay/upcomingOpen';
import { deferred } from '../../testing/deferred';
import { NETWORK_DOWN, VIEWER, refusal, type GraphQLAnswer } from '../../testing/fakeSchoolServer';
import { day, lesson, ms, myDayAnswer } from '../../testing/lessons';
import { renderMyDay } from '../../testing/renderMyDay';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const D = '2026-12-14';
const NOW = ms(D, '09:00');

// Today as the demo school has it at 09:00: one done, one live, one soon, one later.
const done = lesson({ subjectId: 'tv-4a', subjectName: 'Tiếng Việt', className: '4A', startTime: '07:00', endTime: '07:45', entry: { state: 'ENDED', sessionId: 'sess-1' } });
const live = lesson({ subjectId: 'toan-3a', subjectName: 'Toán', className: '3A', startTime: '08:30', endTime: '09:15', entry: { state: 'OPEN', sessionId: 'sess-2' } });
const soon = lesson({ subjectId: 'anh-3a', subjectName: 'Tiếng Anh', className: '3A', startTime: '09:30', endTime: '10:15', role: 'ASSISTANT', materials: [2, 0, 1], entry: { opensAt: `${D}T09:15:00+07:00` } });
const later = lesson({ subjectId: 'tn-5b', subjectName: 'Khoa học', className: '5B', startTime: '14:00', endTime: '14:45', source: 'CHANNEL', channelSessionId: 'ch-9', channelName: 'Kênh Sao Mai', title: 'Thí nghiệm nổi chìm', entry: { opensAt: `${D}T13:45:00+07:00` } });
const TODAY = day(D, [later, done, soon, live]);

const upcomingAnswer = (days: Partial<Record<string, MyDay>> = {}): GraphQLAnswer => {
  const data: Record<string, unknown> = {};
  for (let i = 1; i <= 7; i += 1) {
    const date = `2026-12-${String(14 + i).padStart(2, '0')}`;
    const value = days[date] ?? day(date, []);
    data[`d${i}`] = myDayAnswer(value).data.myDay;
  }
  return { data };
};

const summaryAnswer = (status: string): GraphQLAnswer => ({
  data: {
    sessionRecord: {
      __typename: 'SessionRecord',
      header: { __typename: 'RecordHeader', sessionId: 'sess-1', status },
      summary: { __typename: 'SessionSummary', totalStudents: 24, present: 20, starsTotal: 7, rosterTotal: 25 },
    },
  },
});

const roomEntryAnswer = (subjectId: string): GraphQLAnswer => {
  const entry: RoomEntry & { __typename: string } = {
    __typename: 'RoomEntry',
    state: 'OPEN',
    role: 'MAIN_TEACHER',
    subjectId,
    subjectName: 'Toán',
    className: '3A',
    language: 'VI',
    teacher: null,
    assistant: null,
    startsAt: null,
    endsAt: null,
    opensAt: null,
    session: null,
    next: null,
    teacherPresent: false,
    link: null,
  };
  return { data: { roomEntry: entry } };
};

const handlers = (today: MyDay | (() => GraphQLAnswer | Promise<GraphQLAnswer>), more: Record<string, () => GraphQLAnswer | Promise<GraphQLAnswer>> = {}) => ({
  ClassroomMyDay: typeof today === 'function' ? today : () => myDayAnswer(today),
  ClassroomUpcomingDays: () => upcomingAnswer(),
  ClassroomSessionCardSummary: () => summaryAnswer('COMPLETED'),
  ...more,
});

const cards = () => screen.queryAllByTestId('lesson-card');
const card = (subjectId: string) => cards().find((c) => c.dataset.subject === subjectId)!;
const inCard = (subjectId: string, testId: string) => within(card(subjectId)).queryByTestId(testId);

describe('My Day', () => {
  it('loads, then shows today in display order with each card’s one action', async () => {
    const answer = deferred<GraphQLAnswer>();
    const app = renderMyDay({ now: NOW, handlers: handlers(() => answer.promise) });
    await screen.findByTestId('my-day');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Chào Lan!');
    expect(screen.getByTestId('skeleton')).toBeTruthy();
    expect(screen.getByText('Hôm nay thứ hai, 14/12 — đang tải lịch học…')).toBeTruthy();

    answer.resolve(myDayAnswer(TODAY));
    await app.advance(0);
    expect(screen.getByTestId('day-count').textContent).toBe('Hôm nay thứ hai, 14/12 — bạn có 4 buổi học.');
    expect(cards().map((c) => [c.dataset.subject, c.dataset.state])).toEqual([
      ['toan-3a', 'ONGOING'],
      ['anh-3a', 'UPCOMING'],
      ['tn-5b', 'UPCOMING'],
      ['tv-4a', 'DONE'],
    ]);
    expect(cards().map((c) => within(c).getByTestId('lesson-state-label').textContent)).toEqual([
      'Đang học', 'Sắp bắt đầu', 'Sắp bắt đầu', 'Đã học xong',
    ]);

    const button = (subjectId: string) => inCard(subjectId, 'entry-button') as HTMLButtonElement | null;
    expect([button('toan-3a')?.textContent, button('toan-3a')?.disabled]).toEqual(['Kiểm tra và vào lớp', false]);
    expect([button('anh-3a')?.textContent, button('anh-3a')?.disabled]).toEqual(['Còn 15 phút', true]);
    expect([button('tn-5b')?.textContent, button('tn-5b')?.disabled]).toEqual(['Mở lúc 13:45', true]);
    expect(button('tv-4a')).toBeNull();

    // Who teaches, and who created a channel session.
    expect(card('anh-3a').textContent).toContain('Trợ giảng · Giáo viên chính: Nguyễn Thị Lan');
    expect(card('tn-5b').textContent).toContain('Thí nghiệm nổi chìm');
    expect(card('tn-5b').textContent).toContain('Bạn dạy · Do Kênh Sao Mai tạo');

    // The ended session: review and its record line; no preparation any more.
    expect(inCard('tv-4a', 'review-button')?.getAttribute('href')).toBe('/class/tv-4a/session/sess-1/review');
    expect(inCard('tv-4a', 'summary-line')?.textContent).toBe('Tham gia 20/25 · 7 sao');
    expect(inCard('tv-4a', 'prep-button')).toBeNull();

    // Preparation: counts on the next card to prepare only.
    expect(inCard('toan-3a', 'prep-line')?.textContent).toBe('0 học liệu');
    expect(inCard('anh-3a', 'prep-line')?.textContent).toBe('1 học liệu chưa chuyển được');
    expect(inCard('anh-3a', 'prep-button')?.getAttribute('href')).toBe('/class/anh-3a/lesson-prep/2026-12-14');
  });

  it('opens a button when the minute clock passes its opening time, without asking the server', async () => {
    const stale = day(D, [lesson({ subjectId: 'anh-3a', startTime: '09:30', endTime: '10:15', entry: { opensAt: `${D}T09:12:00+07:00` } })]);
    const app = renderMyDay({ now: NOW, handlers: handlers(stale) });
    await app.advance(0);
    const button = () => inCard('anh-3a', 'entry-button') as HTMLButtonElement;
    expect(button().textContent).toBe('Còn 12 phút');
    await app.advance(11 * 60_000);
    expect(button().textContent).toBe('Còn 1 phút');
    expect(button().disabled).toBe(true);
    await app.advance(60_000);
    // The server still says "not yet"; the client opens the button itself.
    expect(button().disabled).toBe(false);
    expect(button().textContent).toBe('Kiểm tra và vào lớp');
  });

  it('keeps a lesson past its end "Đang học" while its room stays open', async () => {
    const overtime = day(D, [lesson({ subjectId: 'toan-3a', startTime: '08:00', endTime: '08:45', entry: { state: 'OPEN' } })]);
    renderMyDay({ now: NOW, handlers: handlers(overtime) });
    await screen.findByTestId('day-count');
    expect(card('toan-3a').dataset.state).toBe('ONGOING');
    expect(inCard('toan-3a', 'lesson-state-label')?.textContent).toBe('Đang học');
    expect((inCard('toan-3a', 'entry-button') as HTMLButtonElement).disabled).toBe(false);
  });

  it('reads every 10 s while a session is open, only while visible, and every 60 s once it ended', async () => {
    let current: MyDay = day(D, [live]);
    const app = renderMyDay({ now: NOW, handlers: handlers(() => myDayAnswer(current)) });
    await app.advance(0);
    const reads = () => app.server.sentOf('ClassroomMyDay').length;
    expect(reads()).toBe(1);

    await app.advance(MY_DAY_LIVE_POLL_MS);
    expect(reads()).toBe(2);

    await app.setVisible(false);
    await app.advance(5 * MY_DAY_POLL_MS);
    expect(reads()).toBe(2);
    await app.setVisible(true);
    expect(reads()).toBe(3);

    current = day(D, [lesson({ ...live, entry: { state: 'ENDED', sessionId: 'sess-2' } })]);
    await app.advance(MY_DAY_LIVE_POLL_MS);
    expect(reads()).toBe(4);
    expect(card('toan-3a').dataset.state).toBe('DONE');
    await app.advance(MY_DAY_POLL_MS - 1);
    expect(reads()).toBe(4);
    await app.advance(1);
    expect(reads()).toBe(5);
  });

  it.each<[string, GraphQLAnswer, string]>([
    ['unreachable', NETWORK_DOWN, 'Kiểm tra mạng rồi bấm Thử lại.'],
    ['failing', refusal('INTERNAL', 'boom'), 'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.'],
  ])('shows the error pattern when the server is %s on the first read, and retries', async (_what, failure, text) => {
    let answer: GraphQLAnswer = failure;
    const app = renderMyDay({ now: NOW, handlers: handlers(() => answer) });
    const error = await screen.findByTestId('day-error');
    expect(error.textContent).toBe(`Chưa tải được lịch học${text}Thử lại`);

    answer = myDayAnswer(TODAY);
    fireEvent.click(within(error).getByRole('button', { name: 'Thử lại' }));
    await app.advance(0);
    expect(cards()).toHaveLength(4);
  });

  it('keeps the schedule on screen when a later read fails', async () => {
    let answer: GraphQLAnswer = myDayAnswer(day(D, [live]));
    const app = renderMyDay({ now: NOW, handlers: handlers(() => answer) });
    await app.advance(0);
    answer = NETWORK_DOWN;
    await app.advance(MY_DAY_LIVE_POLL_MS);
    expect(app.server.sentOf('ClassroomMyDay')).toHaveLength(2);
    expect(screen.queryByTestId('day-error')).toBeNull();
    expect(cards()).toHaveLength(1);
  });

  it.each<[string, MyDay, Partial<typeof VIEWER>, string, string]>([
    ['not enrolled', day(D, [], null, false), {}, 'day-not-enrolled', 'Bạn chưa được xếp vào lớp nàoKhi nhà trường xếp lớp, buổi học sẽ hiện ở đây.'],
    ['a parent', day(D, [], null, true), { kind: 'PARENT' }, 'day-parent', 'Tài khoản phụ huynh chưa được nối với học sinhPhần xem lớp học sẽ có sau. Cần hỗ trợ, liên hệ nhà trường.'],
    [
      'no lessons today, one tomorrow',
      day(D, [], lesson({ date: '2026-12-15', startTime: '19:00', endTime: '19:45', subjectName: 'Tiếng Anh', className: '3A' })),
      {},
      'day-empty',
      'Hôm nay không có buổi họcBuổi tiếp theo: ngày mai (Thứ Ba 15/12) lúc 19:00 — Tiếng Anh · 3A',
    ],
    ['no lessons and nothing coming', day(D, []), {}, 'day-empty', 'Hôm nay không có buổi họcChưa có buổi nào sắp tới.'],
  ])('says so when %s', async (_what, value, viewer, testId, text) => {
    renderMyDay({ now: NOW, viewer: { ...VIEWER, ...viewer }, handlers: handlers(value) });
    expect((await screen.findByTestId(testId)).textContent).toBe(text);
    expect(screen.queryByTestId('day-count')).toBeNull();
  });

  it('enters a class: reads the entry, notes it, remembers the channel session and opens the room check', async () => {
    const open = lesson({ ...later, startTime: '08:50', endTime: '09:30', startsAt: `${D}T08:50:00+07:00`, endsAt: `${D}T09:30:00+07:00`, entry: { state: 'OPEN' } });
    const entry = deferred<GraphQLAnswer>();
    const app = renderMyDay({
      now: NOW,
      handlers: handlers(day(D, [open]), { ClassroomRoomEntry: () => entry.promise }),
    });
    await screen.findByTestId('day-count');
    const button = inCard('tn-5b', 'entry-button') as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    await app.advance(0);
    expect(button.textContent).toBe('Đang vào lớp…');
    expect(app.server.sentOf('ClassroomRoomEntry')).toEqual([
      { operationName: 'ClassroomRoomEntry', variables: { subjectId: 'tn-5b', sessionId: 'ch-9' } },
    ]);
    expect(JSON.parse(app.session.get(CARD_SESSION_KEY)!)).toEqual({ subjectId: 'tn-5b', sessionId: 'ch-9' });

    entry.resolve(roomEntryAnswer('tn-5b'));
    await screen.findByTestId('elsewhere');
    expect(app.path()).toBe('/lop/tn-5b/kiem-tra');
    expect(app.store.getSnapshot().entered).toEqual({ subjectId: 'tn-5b', at: NOW });
  });

  it('reports a failed entry on its card and keeps the rest usable', async () => {
    const app = renderMyDay({
      now: NOW,
      handlers: handlers(TODAY, { ClassroomRoomEntry: () => NETWORK_DOWN }),
    });
    await screen.findByTestId('day-count');
    fireEvent.click(inCard('toan-3a', 'entry-button')!);
    await app.advance(0);
    expect(inCard('toan-3a', 'entry-error')?.textContent).toBe(
      'Chưa vào được lớpKiểm tra mạng rồi bấm Kiểm tra và vào lớp lại.',
    );
    expect(inCard('anh-3a', 'entry-error')).toBeNull();
    expect((inCard('toan-3a', 'entry-button') as HTMLButtonElement).disabled).toBe(false);
    expect(app.path()).toBe('/');
  });

  it('opens the review of an ended session as a page opened from My Day', async () => {
    const app = renderMyDay({ now: NOW, handlers: handlers(TODAY) });
    await screen.findByTestId('day-count');
    fireEvent.click(inCard('tv-4a', 'review-button')!);
    await screen.findByTestId('elsewhere');
    expect(app.path()).toBe('/class/tv-4a/session/sess-1/review');
    expect(app.historyState().fromMyDay).toBe(true);
  });

  it('says "Đang tổng hợp…" while the record is being built and hides the line when it cannot be read', async () => {
    const ended = (subjectId: string, sessionId: string, startTime: string) =>
      lesson({ subjectId, startTime, endTime: '08:30', entry: { state: 'ENDED', sessionId } });
    const app = renderMyDay({
      now: NOW,
      handlers: {
        ...handlers(day(D, [ended('a', 'building', '07:00'), ended('b', 'broken', '07:10')])),
        ClassroomSessionCardSummary: (variables) =>
          variables.sessionId === 'broken' ? NETWORK_DOWN : summaryAnswer('BUILDING'),
      },
    });
    await screen.findByTestId('day-count');
    await app.advance(0);
    expect(inCard('a', 'summary-line')?.textContent).toBe('Đang tổng hợp…');
    expect(inCard('b', 'summary-line')).toBeNull();
    expect(inCard('b', 'review-button')).not.toBeNull();

    // Still being built: asked again at the next minute, and then shown.
    app.server.answer({ ClassroomSessionCardSummary: () => summaryAnswer('COMPLETED') });
    await app.advance(60_000);
    expect(inCard('a', 'summary-line')?.textContent).toBe('Tham gia 20/25 · 7 sao');
  });
});

describe('the banner left for My Day', () => {
  it('is shown once and taken from the sign-in store', async () => {
    const app = renderMyDay({
      now: NOW,
      handlers: handlers(TODAY),
      prepare: (store) =>
        store.setFlash({
          kind: 'info',
          title: 's18.flash.notYet',
          vars: { subject: 'Tiếng Anh', time: '19:00' },
          next: { date: '2026-12-15', startsAt: `2026-12-15T19:00:00+07:00`, name: 'Tiếng Anh', className: '3A' },
        }),
    });
    const flash = await screen.findByTestId('flash');
    expect(flash.textContent).toBe(
      'Tiếng Anh chưa tới giờ học — mở lúc 19:00Buổi tiếp theo: ngày mai (Thứ Ba 15/12) lúc 19:00 — Tiếng Anh · 3A',
    );
    expect(app.store.getSnapshot().flash).toBeNull();
  });

  it('after ending one’s own session, waits for the record every 3 s, then adds the counts and the review', async () => {
    let status = 'BUILDING';
    const app = renderMyDay({
      now: NOW,
      handlers: handlers(TODAY, { ClassroomSessionCardSummary: () => summaryAnswer(status) }),
      prepare: (store) =>
        store.setFlash({
          kind: 'success',
          title: 's18.flash.endedByMe',
          text: 's18.flash.endedByMeText',
          vars: { subject: 'Tiếng Việt' },
          review: { subjectId: 'tv-4a', sessionId: 'sess-1', quizTitle: 'Ôn tập chương 2' },
        }),
    });
    const flash = await screen.findByTestId('flash');
    await app.advance(0);
    expect(within(flash).getByTestId('flash-building').textContent).toBe('Đang tổng hợp số liệu…');
    const asked = () => app.server.sentOf('ClassroomSessionCardSummary').length;
    const before = asked();
    await app.advance(3000);
    expect(asked()).toBe(before + 1);

    status = 'COMPLETED';
    await app.advance(3000);
    expect(flash.textContent).toContain(
      'Mọi người đã ra khỏi lớp. Tham gia 20/25 · 7 sao · quiz “Ôn tập chương 2” đã lưu kết quả.',
    );
    expect(within(flash).getByTestId('flash-review').getAttribute('href')).toBe('/class/tv-4a/session/sess-1/review');
    const settled = asked();
    await app.advance(30_000);
    // Cards read their own record; the banner asks no more.
    expect(asked()).toBe(settled);
  });
});

describe('the days ahead', () => {
  const week = {
    '2026-12-15': day('2026-12-15', [
      lesson({ date: '2026-12-15', subjectId: 'anh-3a', subjectName: 'Tiếng Anh', startTime: '10:00', endTime: '10:45' }),
      lesson({ date: '2026-12-15', subjectId: 'toan-3a', subjectName: 'Toán', startTime: '08:00', endTime: '08:45', role: 'ASSISTANT' }),
      lesson({ date: '2026-12-15', subjectId: 'hs', subjectName: 'Học sinh', startTime: '07:00', endTime: '07:45', role: 'STUDENT' }),
    ]),
    '2026-12-18': day('2026-12-18', [lesson({ date: '2026-12-18', subjectId: 'anh-3a', subjectName: 'Tiếng Anh', startTime: '19:00', endTime: '19:45' })]),
  };

  it('folds into one line, unfolds into cards with preparation, and remembers the choice', async () => {
    const app = renderMyDay({ now: NOW, handlers: handlers(TODAY, { ClassroomUpcomingDays: () => upcomingAnswer(week) }) });
    const toggle = await screen.findByTestId('upcoming-toggle');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(toggle.textContent).toBe('Sắp tớiBuổi gần nhất: Thứ Ba 15/12 · 08:00 · Toán · 3 buổi');
    expect(app.server.sentOf('ClassroomUpcomingDays')[0]?.variables).toEqual({
      d1: '2026-12-15', d2: '2026-12-16', d3: '2026-12-17', d4: '2026-12-18', d5: '2026-12-19', d6: '2026-12-20', d7: '2026-12-21',
    });

    fireEvent.click(toggle);
    const upcoming = screen.getAllByTestId('upcoming-card');
    expect(upcoming.map((c) => `${c.dataset.subject} ${within(c).getByTestId('prep-button').getAttribute('href')}`)).toEqual([
      'toan-3a /class/toan-3a/lesson-prep/2026-12-15',
      'anh-3a /class/anh-3a/lesson-prep/2026-12-15',
      'anh-3a /class/anh-3a/lesson-prep/2026-12-18',
    ]);
    expect(upcoming[0]!.textContent).toContain('Thứ Ba 15/12');
    expect(app.local.get(UPCOMING_OPEN_KEY)).toBe('1');
  });

  it('is not drawn without lessons to prepare', async () => {
    const onlyStudent = { '2026-12-16': day('2026-12-16', [lesson({ date: '2026-12-16', role: 'STUDENT' })]) };
    const app = renderMyDay({ now: NOW, handlers: handlers(TODAY, { ClassroomUpcomingDays: () => upcomingAnswer(onlyStudent) }) });
    await screen.findByTestId('day-count');
    await app.advance(0);
    expect(app.server.sentOf('ClassroomUpcomingDays')).toHaveLength(1);
    expect(screen.queryByTestId('upcoming-toggle')).toBeNull();
  });
});

describe('the header', () => {
  it.each<[string, MyDay, boolean]>([
    ['a lead teacher', day(D, [live]), true],
    ['an assistant only', day(D, [lesson({ role: 'ASSISTANT' })]), false],
  ])('offers "Quiz của tôi" to %s', async (_what, today, offered) => {
    const app = renderMyDay({ now: NOW, handlers: handlers(today) });
    await screen.findByTestId('day-count');
    await app.advance(0);
    const header = screen.getByTestId('app-header');
    expect(within(header).getByTestId('school-name').textContent).toBe('Trường Tiểu học Norvanta');
    expect(within(header).getByTestId('nav-home').getAttribute('aria-current')).toBe('page');
    expect(within(header).getByRole('navigation', { name: 'Mục chính' })).toBeTruthy();
    expect(within(header).queryByTestId('nav-quizzes')?.textContent ?? null).toBe(offered ? 'Quiz của tôi' : null);
    expect(header.textContent).toContain('NLNguyễn Thị Lan');
  });

  it('keeps the browser’s default for a link clicked with a modifier', async () => {
    const app = renderMyDay({ now: NOW, handlers: handlers(TODAY) });
    await screen.findByTestId('day-count');
    const link = inCard('tv-4a', 'review-button')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(app.path()).toBe('/');
  });
});

