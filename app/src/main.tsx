import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { setChatLinkOpener } from '@norvanta/classroom-kit';
import { AppRoot } from './app/boot/AppRoot';
import { startApp } from './app/boot/startApp';
import { openExternalLink } from './lib/shell';
import './styles.css';

// Links in chat messages and review materials open in the system browser inside the desktop
// host; in a browser they keep their default behaviour.
setChatLinkOpener(openExternalLink);

const app = startApp();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot app={app} />
    </StrictMode>,
  );
}
