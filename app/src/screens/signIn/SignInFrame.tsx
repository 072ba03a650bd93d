import type { ReactNode } from 'react';
import { useT, type AppKey } from '../../i18n';
import './signIn.css';

/** The two-panel frame of the sign-in screens: a welcome panel and the form's card. */
export function SignInFrame(props: {
  heroTitle: AppKey;
  heroText: AppKey;
  testId: string;
  children: ReactNode;
}) {
  const t = useT();
  return (
    <main className="signin" data-testid={props.testId}>
      <aside className="signin__hero">
        <div className="signin__brand">
          <span className="signin__mark" aria-hidden="true">N</span>
          <span>{t('brand')}</span>
        </div>
        <h2 className="signin__hero-title">{t(props.heroTitle)}</h2>
        <p className="signin__hero-text">{t(props.heroText)}</p>
      </aside>
      <section className="signin__card">{props.children}</section>
    </main>
  );
}
