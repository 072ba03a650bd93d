import { useLocation } from '@tanstack/react-router';
import { useEffect } from 'react';
import { isUpdateHoldPath, pageUpdateStore, updatePercent, useUpdate, type UpdateStore } from '../../app/update';
import { IS_HOST } from '../../lib/shell/hostBridge';
import { updateSetInRoom } from '../../lib/shell/updater';
import { useT } from '../../i18n';
import './UpdateBanner.css';

export interface UpdateBannerProps {
  readonly store?: UpdateStore;
  readonly isHost?: boolean;
  readonly setInRoom?: (inRoom: boolean) => Promise<void>;
}

/**
 * The update banner, mounted once at the root of every page: it tells the host whether the page
 * is in a room, runs the check schedule, and shows the update — a banner, or a blocking dialog
 * for a mandatory release. Nothing is drawn in the browser, in a room, or when there is nothing
 * to say.
 */
export function UpdateBanner(props: UpdateBannerProps) {
  const store = props.store ?? pageUpdateStore();
  const isHost = props.isHost ?? IS_HOST;
  const setInRoom = props.setInRoom ?? updateSetInRoom;
  const { pathname } = useLocation();
  const inRoom = isUpdateHoldPath(pathname);
  const update = useUpdate(store);
  const t = useT();

  // Told on every route change, so the host's flag follows the page even after a reload of it.
  useEffect(() => {
    if (!isHost) return;
    setInRoom(isUpdateHoldPath(pathname)).catch((error: unknown) => console.warn('update_set_in_room failed', error));
  }, [isHost, pathname, setInRoom]);

  useEffect(() => (isHost ? store.startUpdateSchedule() : undefined), [isHost, store]);

  if (!isHost || inRoom || update.view === 'hidden') return null;

  const version = update.version ?? '';
  const percent = updatePercent(update);
  let title: string;
  let text: string | null = null;
  switch (update.view) {
    case 'available':
      title = t(update.forced ? 'update.forced' : 'update.available', { version });
      text = t(update.forced ? 'update.forcedText' : 'update.availableText');
      break;
    case 'downloading':
      title = percent === null ? t('update.downloading') : t('update.downloadingPercent', { percent });
      break;
    case 'installing':
      title = t('update.installing', { version });
      break;
    case 'done':
      title = t('update.restarting', { version });
      break;
    case 'error':
      if (update.code === 'SIGNATURE_INVALID') {
        title = t('update.errorSignature');
      } else {
        title = t('update.error');
        text = t('update.errorText');
      }
      break;
  }
  const showsProgress = update.view === 'downloading' || update.view === 'installing' || update.view === 'done';
  const shownPercent = update.view === 'downloading' ? percent : 100;
  const actions = update.view === 'available' || update.view === 'error';

  const body = (
    <>
      <div className="update-banner__texts">
        <p className="update-banner__title" data-testid="update-title">{title}</p>
        {text !== null && <p className="update-banner__text" data-testid="update-text">{text}</p>}
      </div>
      {showsProgress && (
        <div
          className={`update-banner__bar${shownPercent === null ? ' update-banner__bar--unknown' : ''}`}
          role="progressbar"
          aria-label={t('update.progressLabel')}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={shownPercent ?? undefined}
          data-testid="update-progress"
        >
          <span style={shownPercent === null ? undefined : { width: `${shownPercent}%` }} />
        </div>
      )}
      {actions && (
        <div className="update-banner__actions">
          <button
            type="button"
            className="update-banner__install"
            onClick={() => void update.install()}
            autoFocus={update.forced}
            data-testid="update-install"
          >
            {update.view === 'error' ? t('retry') : t('update.install')}
          </button>
          {!update.forced && (
            <button type="button" className="update-banner__later" onClick={update.later} data-testid="update-later">
              {t('update.later')}
            </button>
          )}
        </div>
      )}
    </>
  );

  if (update.forced) {
    return (
      <div className="update-scrim" data-testid="update-scrim">
        <div className="update-dialog" role="dialog" aria-modal="true" aria-labelledby="update-dialog-title" data-testid="update-dialog">
          <span id="update-dialog-title" hidden>{title}</span>
          {body}
        </div>
      </div>
    );
  }
  return (
    <section className="update-banner" role="region" aria-label={t('update.region')} data-testid="update-banner">
      {body}
    </section>
  );
}
