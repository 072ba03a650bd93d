import { ApolloProvider } from '@apollo/client/react';
import { RouterProvider } from '@tanstack/react-router';
import type { StartedApp } from './startApp';
import { JoinLinkStoreProvider } from '../join/useJoinLink';
import { ClassroomStoreProvider } from '../signIn/useClassroom';

/** The application: the GraphQL client, the sign-in store and the join link around the router. */
export function AppRoot(props: { app: StartedApp }) {
  const { client, store, joinLink, router } = props.app;
  return (
    <ApolloProvider client={client}>
      <ClassroomStoreProvider store={store}>
        <JoinLinkStoreProvider store={joinLink}>
          <RouterProvider router={router} />
        </JoinLinkStoreProvider>
      </ClassroomStoreProvider>
    </ApolloProvider>
  );
}
