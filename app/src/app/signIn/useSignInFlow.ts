import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useMemo, useRef, useState } from 'react';
import type { SignInFlowDeps } from './flowDeps';
import { signOut } from './logout';
import { useSignInServices } from './services';
import { useJoinLinkStore } from '../join/useJoinLink';
import { useClassroomStore } from './useClassroom';

/** The sign-in flows' collaborators for a screen. */
export function useSignInFlowDeps(): SignInFlowDeps {
  const client = useApolloClient();
  const store = useClassroomStore();
  const services = useSignInServices();
  const navigate = useNavigate();
  const joinLink = useJoinLinkStore();
  return useMemo(
    () => ({
      client,
      store,
      services,
      navigate: (to) => navigate({ to }),
      forgetJoinLink: () => joinLink.clear(),
    }),
    [client, store, services, navigate, joinLink],
  );
}

/** Signing out from the header: repeats are ignored; `busy` stays on until the screen goes. */
export function useLogout(): { readonly logout: () => void; readonly busy: boolean } {
  const deps = useSignInFlowDeps();
  const started = useRef(false);
  const [busy, setBusy] = useState(false);
  const logout = (): void => {
    if (started.current) return;
    started.current = true;
    setBusy(true);
    void signOut(deps);
  };
  return { logout, busy };
}
