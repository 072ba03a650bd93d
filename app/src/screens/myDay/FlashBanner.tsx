import type { Flash, FlashReview } from '../../app/signIn';
import { nextText } from '../../app/myDay/days';
import { useRecordWatch } from '../../app/myDay/hooks';
import { summaryLine } from '../../app/myDay/summary';
import { APP_PATHS, pathOf } from '../../app/router/paths';
import { AppLink } from '../../components/AppLink';
import { appList, useT } from '../../i18n';

/**
 * The one-time banner the way in left for My Day (taken from the sign-in store when the screen
 * opened): a saved password, a subject link that could not open its class, a class left for a
 * moment, or a session this device just ended.
 */
export function FlashBanner(props: { flash: Flash; today: string }) {
  const t = useT();
  const { flash } = props;
  const next = flash.next ? t('s18.next', { when: nextText(appList('dow'), flash.next, props.today) }) : null;
  return (
    <div
      className={`banner banner--${flash.kind === 'success' ? 'success' : 'info'} my-day__flash`}
      role="status"
      data-testid="flash"
    >
      <p className="banner__title">{t(flash.title, flash.vars)}</p>
      {flash.text && !flash.review && <p className="banner__text">{t(flash.text, flash.vars)}</p>}
      {flash.review && <EndedReview review={flash.review} text={flash.text ? t(flash.text, flash.vars) : ''} />}
      {next && <p className="banner__text">{next}</p>}
    </div>
  );
}

/**
 * A session this device ended: its record is asked for every few seconds while it is being
 * built; then the line gets the attendance and stars, and the review opens from here.
 */
function EndedReview(props: { review: FlashReview; text: string }) {
  const t = useT();
  const { review } = props;
  const watch = useRecordWatch(review.sessionId);
  const line = watch.built && watch.record ? summaryLine({ record: watch.record, failed: false }) : null;
  const counts =
    line?.kind === 'ready'
      ? review.quizTitle
        ? t('s18.flash.endedSummaryQuiz', { present: line.present, total: line.total, stars: line.stars, title: review.quizTitle })
        : t('s18.flash.endedSummary', { present: line.present, total: line.total, stars: line.stars })
      : '';
  return (
    <>
      <p className="banner__text">{[props.text, counts].filter((part) => part !== '').join(' ')}</p>
      {watch.built ? (
        <AppLink
          className="button button--ghost button--small"
          href={pathOf(APP_PATHS.review, { subjectId: review.subjectId, sessionId: review.sessionId })}
          fromMyDay
          data-testid="flash-review"
        >
          {t('s18.viewBoard')}
        </AppLink>
      ) : (
        <p className="banner__text" data-testid="flash-building">
          {t('s18.flash.reviewBuilding')}
        </p>
      )}
    </>
  );
}
