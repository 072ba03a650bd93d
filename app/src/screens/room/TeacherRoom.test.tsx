import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { RoomLanguageProvider } from '@norvanta/classroom-kit';
import type { RoomView } from '@norvanta/classroom-kit/room/media/types';
import type { LobbyItem, RosterPerson } from '@norvanta/classroom-kit/room/roster/rosterRules';
import { initI18n } from '../../i18n/i18n';
import { TeacherRoom, type TeacherRoomProps } from './TeacherRoom';

beforeAll(() => {
  initI18n();
});
afterEach(cleanup);

const media: RoomView = {
  state: 'connected',
  local: null,
  remotes: [],
  micProblem: null,
  camProblem: null,
  netFail: null,
  retryMedia: () => {},
  audioBlocked: false,
  startAudio: () => {},
  remoteAudio: [],
  remoteAudioOf: [],
  lk: null,
};

const waiting = (id: string, minutesAgo: number): LobbyItem => ({
  id,
  accountId: `acc-${id}`,
  fullName: `Học Sinh ${id}`,
  requestedAt: Date.now() - minutesAgo * 60_000,
  otherDevice: false,
  leftAt: null,
});

const student = (id: string, fullName: string, state: RosterPerson['state']): RosterPerson => ({
  id,
  fullName,
  state,
  locked: false,
  connecting: false,
  joinedAt: null,
  removed: false,
});

function renderRoom(overrides: Partial<TeacherRoomProps> = {}) {
  const props: TeacherRoomProps = {
    header: { subjectName: 'Toán', className: 'Lớp 4A', startsAt: Date.now() - 60_000, endsAt: Date.now() + 40 * 60_000 },
    viewer: { id: 'gv', role: 'MAIN_TEACHER' },
    inRoomCount: 3,
    studentTotal: 25,
    nameOf: (id) => id,
    media,
    onMediaChange: () => {},
    micOn: true,
    camOn: true,
    offline: false,
    lobby: [],
    onAdmit: async () => {},
    roster: { items: [], status: 'ok', onRetry: () => {}, removedIds: new Set(), onRemove: async () => {}, onReadmit: async () => {} },
    onDrawerChange: () => {},
    locked: false,
    onSetLock: () => {},
    link: '/l/toan-4a',
    board: null,
    onEnd: () => {},
    serverNow: () => Date.now(),
    ...overrides,
  };
  const view = render(
    <RoomLanguageProvider language="VI">
      <TeacherRoom {...props} />
    </RoomLanguageProvider>,
  );
  return { props, rerender: (next: Partial<TeacherRoomProps>) => view.rerender(<RoomLanguageProvider language="VI"><TeacherRoom {...props} {...next} /></RoomLanguageProvider>) };
}

describe('the teacher room', () => {
  it('shows the head count, and admits in one press exactly the students waiting at that moment', async () => {
    let release: () => void = () => {};
    const onAdmit = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    const room = renderRoom({ lobby: [waiting('a', 3), waiting('b', 0)], onAdmit });
    expect(screen.getByTestId('room-count').textContent).toBe('3/25 học sinh trong lớp');
    expect(screen.getByTestId('lobby-pill').textContent).toBe('2 em đang chờ');
    fireEvent.click(screen.getByTestId('lobby-admit-all'));
    room.rerender({ lobby: [waiting('a', 3), waiting('b', 0), waiting('c', 0)], onAdmit });
    expect(onAdmit).toHaveBeenCalledTimes(1);
    expect(onAdmit).toHaveBeenCalledWith(['a', 'b']);
    expect(screen.getByTestId('lobby-admit-all').textContent).toBe('Đang cho vào…');
    await act(async () => release());
    fireEvent.click(screen.getByTestId('lobby-pill'));
    const rows = screen.getAllByTestId('lobby-row').map((r) => r.textContent);
    expect(rows[0]).toContain('chờ 3 phút');
    expect(rows[1]).toContain('vừa vào');
  });

  it('lets nobody in while offline', () => {
    renderRoom({ lobby: [waiting('a', 1)], offline: true });
    expect((screen.getByTestId('lobby-admit-all') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('lobby-pill'));
    expect(screen.getByTestId('lobby-popup').textContent).toContain('Mạng đang yếu nên chưa cho vào được.');
    expect((screen.getByTestId('lobby-admit') as HTMLButtonElement).disabled).toBe(true);
  });

  it('opens one panel at a time, and the class panel on the first tab with anyone in it', () => {
    const onDrawerChange = vi.fn();
    renderRoom({
      onDrawerChange,
      roster: {
        items: [student('x', 'Trần Gia Bảo', 'NOT_JOINED'), student('y', 'Vũ Thu Hà', 'LEFT')],
        status: 'ok',
        onRetry: () => {},
        removedIds: new Set(['y']),
        onRemove: async () => {},
        onReadmit: async () => {},
      },
    });
    fireEvent.click(screen.getByTestId('dock-chat'));
    expect(screen.getByTestId('panel-chat')).toBeTruthy();
    fireEvent.click(screen.getByTestId('dock-students'));
    expect(screen.queryByTestId('panel-chat')).toBeNull();
    expect(onDrawerChange.mock.calls).toEqual([['chat'], ['roster']]);
    expect(screen.getByTestId('roster-tab-not').getAttribute('aria-selected')).toBe('true');
    expect((screen.getByTestId('roster-tab-in') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('roster-tab-left'));
    const row = screen.getByTestId('roster-row');
    expect(row.getAttribute('data-account')).toBe('y');
    expect(row.textContent).toContain('Cho vào lại');
  });
});
