/**
 * The start-up cover: a full-screen logo with "Đang mở lớp học…" that the page shows from its
 * first paint (it is part of `index.html`) until the first screen has its data.
 *
 * - The application is rendered once the logo's drawing animation has settled, so the first
 *   screen does not stutter while the logo is still being drawn.
 * - The root releases the cover after the first route rendered; a screen that is still loading
 *   (`Boot`) holds it until it is done, or drops it when loading turns out slow.
 * - A page that replaces itself in the middle of starting leaves a resume flag; the next page
 *   then shows the logo already drawn. `index.html`'s own script reads the flag (it must do so
 *   before the first paint) and marks the document with `RESUMED_CLASS`.
 */
import { realTimers, type Timers } from '@norvanta/classroom-kit';
import { writeItem, type StoreSource } from '../../lib/shell/storage';

export const BOOT_RESUME_KEY = 'norvanta.boot-resume';
export const BOOT_RESUME_PARAM = 'boot-resume';
export const COVER_ELEMENT_ID = 'boot-cover';
export const RESUMED_CLASS = 'boot-resumed';
/** The name of the logo's drawing animation in `index.html`. */
export const COVER_DRAW_ANIMATION = 'cover-draw';
/** The longest the application waits for the drawing to settle. */
export const COVER_SETTLE_MAX_MS = 900;

/** Writes the resume flag for the next page on this origin. */
export function markBootResume(session: StoreSource, now: number): void {
  writeItem(session, BOOT_RESUME_KEY, String(now));
}

/** The address with the resume flag as query parameter, for a next page on another origin. */
export function withBootResumeParam(url: string, now: number): string {
  const hashAt = url.indexOf('#');
  const base = hashAt < 0 ? url : url.slice(0, hashAt);
  const hash = hashAt < 0 ? '' : url.slice(hashAt);
  return `${base}${base.includes('?') ? '&' : '?'}${BOOT_RESUME_PARAM}=${now}${hash}`;
}

export interface StartCover {
  /** Resolves when the application may render. */
  settled(): Promise<void>;
  /** A loading screen keeps the cover up until the returned function is called. */
  hold(): () => void;
  /** The first route has rendered: the cover goes as soon as nothing holds it. */
  rootRendered(): void;
  /** Takes the cover away now (loading is slow and the screen has something to say). */
  drop(): void;
}

export function createStartCover(doc: Document | null, timers: Timers): StartCover {
  let holds = 0;
  let rootDone = false;
  const element = (): HTMLElement | null => doc?.getElementById(COVER_ELEMENT_ID) ?? null;

  const drop = (): void => {
    element()?.remove();
  };
  const releaseIfFree = (): void => {
    if (rootDone && holds === 0) drop();
  };

  return {
    settled() {
      const cover = element();
      if (cover === null || doc?.documentElement.classList.contains(RESUMED_CLASS)) {
        return Promise.resolve();
      }
      return new Promise<void>((resolve) => {
        const done = (): void => {
          timers.clearTimeout(timer);
          cover.removeEventListener('animationend', onEnd);
          resolve();
        };
        const onEnd = (event: Event): void => {
          if ((event as AnimationEvent).animationName === COVER_DRAW_ANIMATION) done();
        };
        const timer = timers.setTimeout(done, COVER_SETTLE_MAX_MS);
        cover.addEventListener('animationend', onEnd);
      });
    },
    hold() {
      holds += 1;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds -= 1;
        releaseIfFree();
      };
    },
    rootRendered() {
      rootDone = true;
      releaseIfFree();
    },
    drop,
  };
}

let pageCover: StartCover | null = null;

/** This page's cover (every call gives the same one). */
export function pageStartCover(): StartCover {
  pageCover ??= createStartCover(typeof document === 'undefined' ? null : document, realTimers);
  return pageCover;
}
