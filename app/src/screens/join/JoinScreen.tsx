/**
 * The join screen (`/j`): a personal join link on its way into its class session. It shows the
 * ended screen when the link's session has ended, the join page for a stored token, and the
 * invalid-link failure when there is neither.
 */
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { useRoomT, type KitT } from '@norvanta/classroom-kit';
import type { JoinLinkRedemption, JoinTarget } from '../../api';
import { useDocumentTitle } from '../../app/boot/documentTitle';
import {
  createJoinFlow,
  endedWordsOf,
  failureWordsOf,
  roleWordOf,
  sessionBlockOf,
  useJoinLink,
  useJoinLinkStore,
  useJoinServices,
  type JoinEnded,
  type JoinFailure,
  type JoinText,
} from '../../app/join';
import { LEGACY_PATHS } from '../../app/router/paths';
import { useT } from '../../i18n';
import { useOwnedStore } from '../../lib/react/useOwnedStore';
import '../signIn/signIn.css';
import './join.css';

const textOf = (t: KitT, text: JoinText): string => t(text.key, text.vars);

const INVALID: JoinFailure = { kind: 'LINK_INVALID', target: null, validFrom: null };

export function JoinScreen() {
  const token = useJoinLink((state) => state.token);
  const ended = useJoinLink((state) => state.ended);
  const entered = useJoinLink((state) => state.entered);
  let content: ReactNode;
  if (ended !== null) content = <EndedState ended={ended} target={entered?.target ?? null} />;
  else if (token !== null) content = <JoinPage key={token} token={token} />;
  else content = <FailureState failure={INVALID} now={0} />;
  return <JoinFrame>{content}</JoinFrame>;
}

function JoinFrame(props: { children: ReactNode }) {
  const t = useRoomT();
  const appT = useT();
  return (
    <main className="signin join" data-testid="join-screen">
      <aside className="signin__hero">
        <div className="signin__brand">
          <span className="signin__mark" aria-hidden="true">N</span>
          <span>{appT('brand')}</span>
        </div>
        <h2 className="signin__hero-title">{t('joinHeroTitle')}</h2>
        <p className="signin__hero-text">{t('joinHeroBy')}</p>
      </aside>
      <section className="signin__card join__card" aria-live="polite">
        {props.children}
      </section>
    </main>
  );
}

/** The join page for one token: started once, stopped when it closes. */
function JoinPage(props: { token: string }) {
  const client = useApolloClient();
  const joinLink = useJoinLinkStore();
  const services = useJoinServices();
  const flow = useOwnedStore(() => createJoinFlow({ ...services, client, joinLink }));
  const { view, now } = useSyncExternalStore(flow.subscribe, flow.getSnapshot, flow.getSnapshot);
  useEffect(() => {
    flow.start(props.token);
  }, [flow, props.token]);

  switch (view.kind) {
    case 'working':
      return <WorkingState />;
    case 'appOpened':
      return <AppOpenedState />;
    case 'failure':
      return <FailureState failure={view.failure} now={now} onRetry={flow.retry} />;
    case 'entering':
      return <EnteringState redemption={view.redemption} />;
  }
}

function WorkingState() {
  const t = useRoomT();
  useDocumentTitle(t('joinEntering'));
  return (
    <div className="join__state" data-testid="join-working" aria-busy="true">
      <span className="join__spinner" aria-hidden="true" />
      <h1 className="signin__title">{t('joinEntering')}</h1>
    </div>
  );
}

function AppOpenedState() {
  const t = useRoomT();
  useDocumentTitle(t('joinAppOpened'));
  return (
    <div className="join__state" data-testid="join-app-opened">
      <h1 className="signin__title">{t('joinAppOpened')}</h1>
      <p className="signin__sub">{t('joinAppOpenedText')}</p>
    </div>
  );
}

function SessionBlock(props: { target: JoinTarget }) {
  const t = useRoomT();
  const block = sessionBlockOf(props.target);
  return (
    <div className="join__session" data-testid="join-session" aria-label={t('joinHead')}>
      <p className="join__session-line">{block.line}</p>
      <p className="join__session-title">{block.title}</p>
      <p className="join__session-when">{textOf(t, block.when)}</p>
    </div>
  );
}

function FailureState(props: { failure: JoinFailure; now: number; onRetry?: () => void }) {
  const t = useRoomT();
  const words = failureWordsOf(props.failure, props.now);
  const title = textOf(t, words.title);
  useDocumentTitle(title);
  return (
    <div className="join__state" data-testid="join-failure" data-kind={props.failure.kind} role="alert">
      {words.heading !== null && <p className="join__heading">{textOf(t, words.heading)}</p>}
      {words.session !== null && <SessionBlock target={words.session} />}
      <h1 className="signin__title">{title}</h1>
      {words.text !== null && <p className="signin__sub">{textOf(t, words.text)}</p>}
      {words.retry && props.onRetry && (
        <button type="button" className="button button--primary button--wide" data-testid="join-retry" onClick={props.onRetry}>
          {t('joinRetry')}
        </button>
      )}
    </div>
  );
}

function EnteringState(props: { redemption: JoinLinkRedemption }) {
  const t = useRoomT();
  const { redemption } = props;
  useDocumentTitle(t('joinEntering'));
  return (
    <div className="join__state" data-testid="join-entering" aria-busy="true">
      <SessionBlock target={redemption.target} />
      <h1 className="signin__title">
        <span className="join__spinner" aria-hidden="true" /> {t('joinEntering')}
      </h1>
      <p className="join__viewer" data-testid="join-viewer">
        {redemption.viewer.fullName} · {textOf(t, roleWordOf(redemption.target.role))}
      </p>
      {redemption.destination === 'PREP' && (
        <p className="signin__sub" data-testid="join-prep-note">{t('joinTeacherEarly')}</p>
      )}
      {redemption.replacedFullName && (
        <p className="banner banner--info" data-testid="join-replaced">
          {t('joinReplaced', { name: redemption.replacedFullName })}
        </p>
      )}
    </div>
  );
}

function EndedState(props: { ended: JoinEnded; target: JoinTarget | null }) {
  const t = useRoomT();
  const store = useJoinLinkStore();
  const navigate = useNavigate();
  const words = endedWordsOf(props.ended);
  const title = textOf(t, words.title);
  useDocumentTitle(title);
  const toLogin = (): void => {
    store.clear();
    void navigate({ to: LEGACY_PATHS.login });
  };
  return (
    <div className="join__state" data-testid="join-ended" data-reason={props.ended.reason}>
      {props.target !== null && <SessionBlock target={props.target} />}
      <h1 className="signin__title">{title}</h1>
      <p className="signin__sub">{textOf(t, words.text)}</p>
      <button type="button" className="button button--primary button--wide" data-testid="join-to-login" onClick={toLogin}>
        {t('joinToLogin')}
      </button>
    </div>
  );
}
