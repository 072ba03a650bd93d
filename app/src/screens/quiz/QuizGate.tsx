/**
 * The quiz pages are for lead teachers. Access follows My Day (today and the seven following
 * days): an assistant-only account gets the explanation instead of the page; while the reads
 * are running the page renders anyway, so that its own reads run alongside.
 */
import { Link } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import type { Viewer } from '../../api';
import { useQuizAccess } from '../../app/myDay/hooks';
import { HOME_PATH } from '../../app/router/paths';
import { useT } from '../../i18n';

export function QuizGate(props: { viewer: Viewer; children: ReactNode }) {
  const t = useT();
  const access = useQuizAccess(props.viewer.kind);
  if (access !== 'no') return <>{props.children}</>;
  return (
    <main className="frame-state" data-testid="quiz-denied">
      <h1 className="frame-state__title">{t('quizPage.deniedTitle')}</h1>
      <p className="frame-state__text">{t('quizPage.deniedText')}</p>
      <Link to={HOME_PATH} className="button button--primary">
        {t('quizPage.deniedBack')}
      </Link>
    </main>
  );
}
