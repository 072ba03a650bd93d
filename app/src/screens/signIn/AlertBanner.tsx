import { textOf, useT } from '../../i18n';
import type { Alert } from '../../app/signIn';

/** A banner of the sign-in screens; errors and warnings are announced at once. */
export function AlertBanner(props: { alert: Alert; testId: string; id?: string; onRetry?: () => void }) {
  const t = useT();
  const { alert } = props;
  return (
    <div
      id={props.id}
      className={`banner banner--${alert.tone}`}
      role={alert.tone === 'info' ? 'status' : 'alert'}
      data-testid={props.testId}
    >
      <p className="banner__title">{textOf(t, alert.title)}</p>
      {alert.text && <p className="banner__text">{textOf(t, alert.text)}</p>}
      {alert.retry && props.onRetry && (
        <button type="button" className="button button--small" data-testid={`${props.testId}-retry`} onClick={props.onRetry}>
          {t('retry')}
        </button>
      )}
    </div>
  );
}
