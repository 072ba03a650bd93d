import { ApolloProvider } from '@apollo/client/react';
import { RouterProvider } from '@tanstack/react-router';
import type { StartedApp } from './startApp';
import { ClassroomStoreProvider } from '../signIn/useClassroom';

/** The application: the GraphQL client and the sign-in store around the router. */
export function AppRoot(props: { app: StartedApp }) {
  const { client, store, router } = props.app;
  return (
    <ApolloProvider client={client}>
      <ClassroomStoreProvider store={store}>
        <RouterProvider router={router} />
      </ClassroomStoreProvider>
    </ApolloProvider>
  );
}
