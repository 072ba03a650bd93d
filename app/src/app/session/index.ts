export {
  SIGNED_OUT_KEYS,
  SIGNED_OUT_REASONS,
  isSignedOut,
  signedOutFromErrors,
  signedOutOf,
  type SignedOut,
} from './signedOut';
export {
  createSessionLostHandler,
  installSessionLostHandler,
  reportSessionLost,
  setSessionLostHandler,
  type ClearableCache,
  type JoinLinkSessionState,
  type SessionLostDeps,
  type SessionLostHandler,
  type SignInSessionState,
} from './sessionLost';
