/**
 * The room's media status on screen: the network notice (a title and a line), the signal bars
 * of the top bar, and the "Phát lại" button while the browser holds back the room's sound.
 */
import { useRoomT } from '../../i18n';
import type { MediaNotice, TopBars } from './rules';

const NOTICE_TEXT: Record<Exclude<MediaNotice, null>, [string, string]> = {
  mediaDown: ['mediaDown', 'mediaDownText'],
  netFlaky: ['netFlaky', 'netFlakyText'],
};

export function RoomMediaNotice({ notice }: { readonly notice: MediaNotice }) {
  const t = useRoomT();
  if (notice === null) return null;
  const [title, text] = NOTICE_TEXT[notice];
  return (
    <div className="rm-net-notice" role="status" aria-live="polite" data-notice={notice} data-testid="media-notice">
      <strong>{t(title)}</strong>
      <span>{t(text)}</span>
    </div>
  );
}

/** Signal bars: none, a sending indicator, or 1–3 bars. */
export function SignalBars({ bars }: { readonly bars: TopBars }) {
  if (bars.kind === 'none') return null;
  if (bars.kind === 'sending') return <span className="rm-bars rm-bars--sending" data-testid="signal-bars" data-bars="sending" aria-hidden="true" />;
  return (
    <span className="rm-bars" data-testid="signal-bars" data-bars={bars.level} aria-hidden="true">
      {[1, 2, 3].map((n) => (
        <i key={n} className={n <= bars.level ? 'rm-bar rm-bar--on' : 'rm-bar'} style={{ height: 4 + n * 4 }} />
      ))}
    </span>
  );
}

/** Shown while the room cannot play sound; every click is a fresh gesture. */
export function PlayAgain({ blocked, onPlay }: { readonly blocked: boolean; readonly onPlay: () => void }) {
  const t = useRoomT();
  if (!blocked) return null;
  return (
    <button type="button" className="rm-play-again" onClick={onPlay} data-testid="play-again">
      {t('playAgain')}
    </button>
  );
}
