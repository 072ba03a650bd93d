import type { Viewer } from '../api';
import { useLogout } from '../app/signIn';
import { useT } from '../i18n';
import './AppHeader.css';

/** The header of every signed-in screen: the product, who is signed in, and signing out. */
export function AppHeader(props: { viewer: Viewer }) {
  const t = useT();
  const { logout, busy } = useLogout();
  return (
    <header className="app-header" data-testid="app-header">
      <div className="app-header__brand">
        <span className="app-header__mark" aria-hidden="true">N</span>
        <span className="app-header__product">{t('brand')}</span>
      </div>
      <div className="app-header__account">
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
