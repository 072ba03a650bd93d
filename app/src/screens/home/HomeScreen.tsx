/**
 * The signed-in home. The day's classes come here; for now it greets the teacher and shows the
 * one-time banner the way in left for it.
 */
import { useEffect, useState } from 'react';
import type { Viewer } from '../../api';
import { todayLine } from '../../app/myDay/todayLine';
import { useClassroomStore } from '../../app/signIn';
import { AppHeader } from '../../components/AppHeader';
import { appList, useT } from '../../i18n';
import { schoolClockOf } from '../../lib/schedule/schoolTime';
import './home.css';

export function HomeScreen(props: { viewer: Viewer }) {
  const t = useT();
  const store = useClassroomStore();
  // Shown once: taken from the store when the screen opens.
  const [flash] = useState(() => store.getSnapshot().flash);
  const [today] = useState(() => todayLine(t, appList('dow'), schoolClockOf(Date.now())));
  useEffect(() => {
    if (store.getSnapshot().flash !== null) store.setFlash(null);
  }, [store]);

  return (
    <div className="home" data-testid="home-screen">
      <AppHeader viewer={props.viewer} />
      <main className="home__main">
        {flash && (
          <div className={`banner banner--${flash.kind === 'success' ? 'success' : 'info'}`} role="status" data-testid="home-flash">
            <p className="banner__title">{t(flash.title)}</p>
            {flash.text && <p className="banner__text">{t(flash.text)}</p>}
          </div>
        )}
        <h1 className="home__hello">{t('s18.hello', { name: props.viewer.givenName || props.viewer.fullName })}</h1>
        <p className="home__today">{today}</p>
      </main>
    </div>
  );
}
