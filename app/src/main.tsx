import { startBoardCore } from '@norvanta/classroom-kit/board/core/index';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/boot/AppRoot';
import { pageStartCover } from './app/boot/startCover';
import { startApp } from './app/boot/startApp';
import './styles.css';

const app = startApp();
// The board core loads beside start-up; the board uses its built-in path until it is there.
void startBoardCore();
const root = document.getElementById('root');

if (app !== null && root !== null) {
  // Rendering waits for the cover's logo to finish drawing, so the first screen does not stutter.
  void pageStartCover()
    .settled()
    .then(() => {
      createRoot(root).render(
        <StrictMode>
          <AppRoot app={app} />
        </StrictMode>,
      );
    });
}
