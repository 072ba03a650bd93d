/**
 * The one stand-in for the pages whose screens are not part of this client yet (room check,
 * teacher room, read-only boards, works grid, review, preparation pages, groups, quizzes). The
 * route, its session rule and its address are real; the page says plainly that this version does
 * not have it yet (not that something failed) and leads back to My Day, or on to the next step
 * when there is one.
 */
import { Link } from '@tanstack/react-router';
import { useT } from '../../i18n';
import { HOME_PATH } from '../../app/router/paths';

export function ScreenPending(props: { route: string; next?: { href: string; label: 's18.enter' } }) {
  const t = useT();
  return (
    <main className="frame-state" data-testid="screen-pending" data-route={props.route}>
      <h1 className="frame-state__title">{t('pending.title')}</h1>
      <p className="frame-state__text">{t('pending.text')}</p>
      {props.next && (
        <Link to={props.next.href} className="button button--primary" data-testid="pending-next">
          {t(props.next.label)}
        </Link>
      )}
      <Link to={HOME_PATH} className={props.next ? 'button button--ghost' : 'button button--primary'}>
        {t('notFound.back')}
      </Link>
    </main>
  );
}
