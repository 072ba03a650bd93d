/**
 * What the frame shows while a route reads the session, when that read failed, when a screen
 * crashed, and for an unknown address.
 */
import { Link, useRouter, type ErrorComponentProps } from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { useT } from '../../i18n';
import { classifyError } from '../../lib/errors';
import { pageStartCover } from '../boot/startCover';
import { HOME_PATH } from './paths';

/** After this long, loading says it is slow and offers a reload. */
export const BOOT_SLOW_MS = 15_000;

/** The session read of a route failed. */
export class SessionReadError extends Error {
  constructor(cause: unknown) {
    super('session read failed', { cause });
    this.name = 'SessionReadError';
  }
}

const reloadPage = (): void => globalThis.location?.reload();

/**
 * A screen still loading. It keeps the start-up cover up while it waits; after `BOOT_SLOW_MS`
 * it says that opening takes longer than usual, offers a reload and drops the cover.
 */
export function Boot() {
  const t = useT();
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    const cover = pageStartCover();
    const release = cover.hold();
    const timer = setTimeout(() => {
      setSlow(true);
      cover.drop();
    }, BOOT_SLOW_MS);
    return () => {
      clearTimeout(timer);
      release();
    };
  }, []);
  return (
    <main className="frame-state" data-testid="boot-pending" aria-busy="true">
      <div className="frame-state__logo" aria-hidden="true">N</div>
      <p className="frame-state__title" role="status">{t('boot.loading')}</p>
      {slow && (
        <>
          <p className="frame-state__text">{t('boot.slow')}</p>
          <button type="button" className="button button--primary" onClick={reloadPage}>
            {t('retry')}
          </button>
        </>
      )}
    </main>
  );
}

export function RouteError({ error, reset }: ErrorComponentProps) {
  const t = useT();
  const router = useRouter();
  const sessionRead = error instanceof SessionReadError;
  useEffect(() => {
    if (!sessionRead) console.error('[frame] màn hình gặp lỗi', error);
  }, [error, sessionRead]);

  if (!sessionRead) {
    return (
      <main className="frame-state" data-testid="crash" role="alert">
        <h1 className="frame-state__title">{t('crash.title')}</h1>
        <p className="frame-state__text">{t('crash.text')}</p>
        <button type="button" className="button button--primary" onClick={reloadPage}>
          {t('crash.reload')}
        </button>
      </main>
    );
  }
  const failure = classifyError(error.cause);
  const text =
    failure.kind === 'host'
      ? t('boot.keyringText', { reason: failure.message })
      : t(failure.kind === 'network' ? 'boot.networkText' : 'boot.serverText');
  const retry = (): void => {
    reset();
    void router.invalidate();
  };
  return (
    <main className="frame-state" data-testid="boot-error" role="alert">
      <h1 className="frame-state__title">{t('boot.errorTitle')}</h1>
      <p className="frame-state__text">{text}</p>
      <button type="button" className="button button--primary" data-testid="boot-retry" onClick={retry}>
        {t('retry')}
      </button>
    </main>
  );
}

export function NotFoundScreen() {
  const t = useT();
  return (
    <main className="frame-state" data-testid="not-found">
      <h1 className="frame-state__title">{t('notFound.title')}</h1>
      <p className="frame-state__text">{t('notFound.text')}</p>
      <Link to={HOME_PATH} className="button button--primary">
        {t('notFound.back')}
      </Link>
    </main>
  );
}
