/**
 * The device check before a class (`/lop/<subjectId>/kiem-tra`): the room entry (reused from the
 * day screen when it was read moments ago), the way home for a class that is not open, and the
 * check itself in the subject's room language.
 */
import { useMemo, useState } from 'react';
import { useQuery } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { RoomLanguageProvider, useRoomT } from '@norvanta/classroom-kit';
import { ENTRY_FRESH_MS } from '@norvanta/classroom-kit/room/check/index';
import { ROOM_ENTRY, type RoomEntry, type Viewer } from '../../api';
import { useEntryVars, useMyDayDeps } from '../../app/myDay';
import { HOME_PATH } from '../../app/router/paths';
import { FORBIDDEN_FLASH, entryFlashOf } from '../../app/router/subjectLink';
import { useClassroom, useClassroomStore } from '../../app/signIn/useClassroom';
import { failureOf, isRoomForbidden } from '../../lib/errors';
import { DeviceCheck } from './DeviceCheck';
import './roomCheck.css';

export interface RoomCheckScreenProps {
  readonly viewer: Viewer;
  readonly subjectId: string;
}

/** "Toán · 4A": how the check and its notices name the class. */
export function classLabelOf(entry: Pick<RoomEntry, 'subjectName' | 'className'>): string {
  return `${entry.subjectName} · ${entry.className}`;
}

export function RoomCheckScreen({ viewer, subjectId }: RoomCheckScreenProps) {
  const entered = useClassroom((state) => state.entered);
  const classroom = useClassroomStore();
  const { deviceNow } = useMyDayDeps();
  const navigate = useNavigate();
  const entryVars = useEntryVars(subjectId);
  // The day screen's read of this entry is reused while fresh; decided once per visit.
  const [fresh] = useState(() => entered !== null && entered.subjectId === subjectId && deviceNow() - entered.at < ENTRY_FRESH_MS);
  const read = useQuery(ROOM_ENTRY, {
    variables: { subjectId, ...entryVars },
    fetchPolicy: fresh ? 'cache-first' : 'network-only',
    notifyOnNetworkStatusChange: true,
  });
  const entry = read.data?.roomEntry;
  const [left, setLeft] = useState(false);

  const goHome = useMemo(
    () => (flash: Parameters<typeof classroom.setFlash>[0]) => {
      setLeft(true);
      if (flash !== null) classroom.setFlash(flash);
      void navigate({ to: HOME_PATH, replace: true });
    },
    [classroom, navigate],
  );

  if (read.error !== undefined && !read.loading) {
    if (isRoomForbidden(read.error)) {
      if (!left) queueMicrotask(() => goHome(FORBIDDEN_FLASH));
      return <CheckSkeleton />;
    }
    return <EntryError failure={failureOf(read.error)} retry={() => void read.refetch()} />;
  }
  if (entry === undefined || read.loading) return <CheckSkeleton />;
  if (entry.state !== 'OPEN' || entry.session === null) {
    if (!left) queueMicrotask(() => goHome(entryFlashOf(entry, classLabelOf(entry))));
    return <CheckSkeleton />;
  }
  return (
    <RoomLanguageProvider language={entry.language}>
      <DeviceCheck viewer={viewer} entry={entry} goHome={goHome} />
    </RoomLanguageProvider>
  );
}

/** Until the entry (and its language) is known: the layout in grey, with no text at all. */
function CheckSkeleton() {
  return (
    <main className="room-check room-check--skeleton" data-testid="room-check-skeleton" aria-busy="true">
      <header className="room-check__bar">
        <span className="skeleton skeleton--button" />
        <span className="skeleton skeleton--title" />
      </header>
      <div className="room-check__body">
        <section className="room-check__items">
          <span className="skeleton skeleton--heading" />
          {[0, 1, 2, 3].map((n) => (
            <span key={n} className="skeleton skeleton--item" />
          ))}
        </section>
        <aside className="room-check__side">
          <span className="skeleton skeleton--tile" />
          <span className="skeleton skeleton--button" />
        </aside>
      </div>
    </main>
  );
}

function EntryError(props: { failure: 'network' | 'server'; retry(): void }) {
  const rt = useRoomT();
  return (
    <main className="frame-state" data-testid="room-check-error">
      <h1 className="frame-state__title">{rt('roomErrTitle')}</h1>
      <p className="frame-state__text">{rt(props.failure === 'server' ? 'roomErrTextServer' : 'roomErrText')}</p>
      <button type="button" className="button button--primary" onClick={props.retry}>
        {rt('retry')}
      </button>
    </main>
  );
}
