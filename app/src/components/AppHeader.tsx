import { useLocation } from '@tanstack/react-router';
import type { Viewer } from '../api';
import { useQuizAccess } from '../app/myDay/hooks';
import { APP_PATHS, HOME_PATH } from '../app/router/paths';
import { useLogout } from '../app/signIn';
import { useT } from '../i18n';
import { AppLink } from './AppLink';
import { initialsOf } from './initials';
import './AppHeader.css';

/**
 * The header of the signed-in pages: the school, the main navigation ("Quiz của tôi" only for
 * lead teachers), who is signed in, and signing out.
 */
export function AppHeader(props: { viewer: Viewer }) {
  const t = useT();
  const { logout, busy } = useLogout();
  const { pathname } = useLocation();
  const quizAccess = useQuizAccess(props.viewer.kind);
  const current = (path: string) => (pathname === path ? 'page' : undefined);
  return (
    <header className="app-header" data-testid="app-header">
      <div className="app-header__brand">
        <span className="app-header__mark" aria-hidden="true">N</span>
        <span className="app-header__school" data-testid="school-name">{props.viewer.school.name}</span>
      </div>
      <nav className="app-header__nav" aria-label={t('s18.navLabel')}>
        <ul>
          <li>
            <AppLink href={HOME_PATH} aria-current={current(HOME_PATH)} data-testid="nav-home">
              {t('s18.nav')}
            </AppLink>
          </li>
          {quizAccess === 'yes' && (
            <li>
              <AppLink href={APP_PATHS.quizzes} aria-current={current(APP_PATHS.quizzes)} data-testid="nav-quizzes">
                {t('nav.myQuizzes')}
              </AppLink>
              <span className="app-header__tag">{t('nav.newTag')}</span>
            </li>
          )}
        </ul>
      </nav>
      <div className="app-header__account">
        <span className="app-header__initials" aria-hidden="true">{initialsOf(props.viewer.fullName)}</span>
        <span className="app-header__name" data-testid="viewer-name">{props.viewer.fullName}</span>
        <button
          type="button"
          className="button button--ghost button--small"
          data-testid="logout-button"
          disabled={busy}
          onClick={logout}
        >
          {t(busy ? 's18.loggingOut' : 's18.logout')}
        </button>
      </div>
    </header>
  );
}
