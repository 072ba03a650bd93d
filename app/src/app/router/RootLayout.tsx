import { Outlet, useRouterState } from '@tanstack/react-router';
import { useEffect } from 'react';
import { UpdateBanner } from '../../components/UpdateBanner';
import { pageStartCover } from '../boot/startCover';
import './app.css';

/**
 * The frame every screen renders in, with the update banner. It lets the start-up cover go once the
 * first route rendered.
 */
export function RootLayout() {
  const settled = useRouterState({ select: (state) => state.status === 'idle' });
  useEffect(() => {
    if (settled) pageStartCover().rootRendered();
  }, [settled]);
  return (
    <div className="app-root" data-testid="start-screen">
      <UpdateBanner />
      <Outlet />
    </div>
  );
}
