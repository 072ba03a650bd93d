import { Outlet } from '@tanstack/react-router';
import './app.css';

/** The frame every screen renders in. */
export function RootLayout() {
  return (
    <div className="app-root" data-testid="start-screen">
      <Outlet />
    </div>
  );
}
