import type { ApolloClient } from '@apollo/client';
import type { AppPath } from '../router/paths';
import type { ClassroomStore } from './classroomStore';
import type { SignInServices } from './services';

/** What the sign-in flows act on. */
export interface SignInFlowDeps {
  readonly client: ApolloClient;
  readonly store: ClassroomStore;
  readonly services: SignInServices;
  navigate(to: AppPath): Promise<void>;
  /** Drops this tab's join link: signing out ends what it had entered. */
  forgetJoinLink(): void;
}
