/**
 * The layer over the whole window on which stars and reactions rise; it exists only while
 * something flies and ignores the pointer.
 */
import { useEffect, useRef, useState } from 'react';
import { useRoomT } from '../../i18n';
import { RX_FLOAT_LINGER_MS, RX_FLOAT_MS, addFlights, launch, reactionLaunches, starLaunches, type Flight, type ReactionTurn } from './classSky';
import './controls.css';

export interface ClassSkyProps {
  /** Star counts per student. */
  readonly counts: ReadonlyMap<string, number>;
  /** The current reaction of each person. */
  readonly reactions: ReadonlyMap<string, string>;
  /** The sequence number of each person's reaction turn. */
  readonly stamps: ReadonlyMap<string, number>;
  readonly viewerId: string;
  /** Given names, resolved when drawn. */
  readonly nameOf: (accountId: string) => string;
}

export function ClassSky({ counts, reactions, stamps, viewerId, nameOf }: ClassSkyProps) {
  const t = useRoomT();
  const [flights, setFlights] = useState<readonly Flight[]>([]);
  const seq = useRef(0);
  const starsBefore = useRef<ReadonlyMap<string, number> | null>(null);
  const turnsBefore = useRef<ReadonlyMap<string, ReactionTurn>>(new Map());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const fly = (added: Flight[]) => {
    if (added.length === 0) return;
    setFlights((f) => addFlights(f, added));
    for (const flight of added) {
      const handle = setTimeout(() => {
        timers.current.delete(handle);
        setFlights((f) => f.filter((x) => x.seq !== flight.seq));
      }, RX_FLOAT_MS + RX_FLOAT_LINGER_MS);
      timers.current.add(handle);
    }
  };
  const win = () => ({ width: window.innerWidth, height: window.innerHeight });

  useEffect(() => {
    const ids = starLaunches(starsBefore.current, counts);
    starsBefore.current = counts;
    fly(ids.map((id) => launch(++seq.current, id, win())));
  }, [counts]);

  useEffect(() => {
    const now = new Map<string, ReactionTurn>();
    for (const [id, reaction] of reactions) now.set(id, { reaction, seq: stamps.get(id) ?? 0 });
    const ids = reactionLaunches(turnsBefore.current, now);
    turnsBefore.current = now;
    fly(ids.map((id) => ({ ...launch(++seq.current, id, win()), reaction: now.get(id)!.reaction, own: id === viewerId })));
  }, [reactions, stamps, viewerId]);

  useEffect(() => {
    const live = timers.current;
    return () => {
      for (const h of live) clearTimeout(h);
      live.clear();
    };
  }, []);

  if (flights.length === 0) return null;
  return (
    <div className="rc-sky" aria-hidden="true" data-testid="class-sky">
      {flights.map((f) => (
        <div
          key={f.seq}
          className="rc-flight"
          style={{ left: f.x, ['--rc-ms' as string]: `${RX_FLOAT_MS}ms`, ['--rc-rise' as string]: `${f.rise}px`, ['--rc-sway' as string]: `${f.sway}px` }}
        >
          <span>{f.reaction ?? '⭐'}</span>
          {f.reaction !== undefined && <span className="rc-flight__name">{f.own ? t('rxYou') : nameOf(f.accountId)}</span>}
        </div>
      ))}
    </div>
  );
}
