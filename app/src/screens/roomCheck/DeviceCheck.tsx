/**
 * The device check itself: the microphone, camera, speaker and network items (what works folds
 * into one "Sẵn sàng" line), the permission band, the camera tile with the two toggles, and
 * "Vào lớp" with its join answers. Nothing here keeps a teacher out: a device that needs fixing
 * only enters switched off.
 */
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate, useRouteContext } from '@tanstack/react-router';
import { useRoomT, type KitT } from '@norvanta/classroom-kit';
import {
  JOIN_ARM_MS,
  joinChoiceOf,
  meterBars,
  micNeedsFix,
  pageTabClaims,
  permBandOf,
  readyLineOf,
  useLocalMedia,
  useNetworkProbe,
  useSpeakerTest,
  type LocalMediaView,
  type NetworkProbeView,
  type SpeakerView,
} from '@norvanta/classroom-kit/room/check/index';
import { readMediaPrefs, writeMediaPrefs } from '@norvanta/classroom-kit/room/media/index';
import type { MediaPrefs } from '@norvanta/classroom-kit/room/media/types';
import { JOIN_CLASS_SESSION, NETWORK_PROBE, type RoomEntry, type Viewer } from '../../api';
import { useEntryVars } from '../../app/myDay';
import { handRoomJoin } from '../../app/room/roomJoins';
import { LEGACY_PATHS, pathOf } from '../../app/router/paths';
import { FORBIDDEN_FLASH, entryFlashOf } from '../../app/router/subjectLink';
import type { Flash } from '../../app/signIn/classroomStore';
import { createJoinFlow, type JoinExit, type JoinPhase } from '../../app/roomCheck/joinFlow';
import { requireResult } from '../../lib/errors';
import { useOwnedStore } from '../../lib/react/useOwnedStore';
import { roomShell } from '../../lib/shell';
import { schoolTimeOf } from '../../app/myDay';
import { classLabelOf } from './RoomCheckScreen';
import { SwitchDialog } from './SwitchDialog';

export interface DeviceCheckProps {
  readonly viewer: Viewer;
  readonly entry: RoomEntry;
  goHome(flash: Flash | null): void;
}

const lastWord = (name: string): string => name.trim().split(/\s+/).at(-1) ?? '';

export function DeviceCheck({ viewer, entry, goHome }: DeviceCheckProps) {
  const rt = useRoomT();
  const client = useApolloClient();
  const navigate = useNavigate();
  const { joinLink } = useRouteContext({ strict: false }) as { joinLink?: { isLinkSession(id: string): boolean } };
  const entryVars = useEntryVars(entry.subjectId);
  const sessionId = entry.session?.id ?? null;
  const linkSession = sessionId !== null && (joinLink?.isLinkSession(sessionId) ?? false);

  const [wanted, setWanted] = useState<MediaPrefs>(() => readMediaPrefs());
  const media = useLocalMedia({ enabled: true, micOn: wanted.micOn, camOn: wanted.camOn, measure: true });
  const speaker = useSpeakerTest(true);
  const probe = useCallback(async () => {
    const { data } = await client.mutate({ mutation: NETWORK_PROBE });
    return requireResult(data?.networkProbe);
  }, [client]);
  const net = useNetworkProbe(probe);
  const [picking, setPicking] = useState(false);

  // The second click of a double click on the day screen must not skip the check.
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setArmed(true), JOIN_ARM_MS);
    return () => clearTimeout(timer);
  }, []);

  const choice = useRef({ wanted, media });
  choice.current = { wanted, media };
  const flow = useOwnedStore(() =>
    createJoinFlow({
      subjectId: entry.subjectId,
      linkSession,
      claims: pageTabClaims(),
      join: async (switchDevice) => {
        const { data } = await client.mutate({
          mutation: JOIN_CLASS_SESSION,
          variables: { subjectId: entry.subjectId, switchDevice, ...(sessionId ? { sessionId } : entryVars) },
        });
        return requireResult(data?.joinClassSession);
      },
      storeChoice: () => {
        const { wanted: w, media: m } = choice.current;
        const prefs = joinChoiceOf(
          { ...w, ...(m.micDeviceId ? { micDeviceId: m.micDeviceId } : {}), ...(m.camDeviceId ? { camDeviceId: m.camDeviceId } : {}) },
          m.mic,
          m.cam,
        );
        writeMediaPrefs(prefs);
      },
      leave: (exit: JoinExit) => {
        switch (exit.to) {
          case 'room':
            handRoomJoin(entry.subjectId, exit.join);
            void navigate({ href: pathOf(LEGACY_PATHS.room, { subjectId: entry.subjectId }) });
            return;
          case 'otherTab':
            setOtherTab(true);
            return;
          case 'home':
            goHome(homeFlashOf(entry, exit));
        }
      },
    }),
  );
  const phase = useSyncExternalStore(flow.subscribe, flow.getSnapshot, flow.getSnapshot);
  const [otherTab, setOtherTab] = useState(false);

  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (phase.kind !== 'switchAsk') heading.current?.focus();
    // Once, when the screen opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const unlock = () => {
    if (!media.audioAllowed) media.unlockAudio();
    speaker.audioUnlocked();
  };

  if (otherTab) {
    return (
      <main className="room-check room-check--page" data-testid="room-check-other-tab">
        <h1>{rt('switchedTabT')}</h1>
        <p>{rt('switchedTabTextLink')}</p>
      </main>
    );
  }

  const band = permBandOf(media.mic, media.cam, roomShell());
  const toggleMic = () => {
    if (micNeedsFix(media.mic)) {
      if (!wanted.micOn) setWanted((w) => ({ ...w, micOn: true }));
      media.retryMic();
      return;
    }
    setWanted((w) => ({ ...w, micOn: !w.micOn }));
  };
  const toggleCam = () => {
    if (media.cam === 'blocked') media.retryCam();
    else setWanted((w) => ({ ...w, camOn: !w.camOn }));
  };
  const joining = phase.kind === 'joining' || (phase.kind === 'switchAsk' && phase.switching);

  return (
    <main className="room-check" data-testid="room-check" onPointerDown={unlock} onKeyDown={unlock}>
      <header className="room-check__bar">
        <button type="button" className="button room-check__back" onClick={() => goHome(null)} data-testid="room-check-back">
          {rt('back')}
        </button>
        <div className="room-check__title">
          <p className="room-check__class">{classLabelOf(entry)}</p>
          <p className="room-check__when">
            {entry.teacher?.fullName ?? ''}
            {entry.startsAt && entry.endsAt ? ` · ${schoolTimeOf(entry.startsAt)}–${schoolTimeOf(entry.endsAt)}` : ''}
          </p>
        </div>
      </header>
      <div className="room-check__body">
        <section className="room-check__items" aria-labelledby="room-check-title">
          <h1 id="room-check-title" tabIndex={-1} ref={heading} className="room-check__heading">
            {rt('checkTitle')}
          </h1>
          {band && (
            <div className="banner banner--warning room-check__perm" role="alert" data-testid="perm-band">
              <p className="banner__title">{rt(band.title)}</p>
              <p className="banner__text">{rt(band.text)}</p>
            </div>
          )}
          <CheckItems
            rt={rt}
            media={media}
            speaker={speaker}
            net={net}
            wanted={wanted}
            picking={picking}
            setPicking={setPicking}
          />
        </section>
        <aside className="room-check__side">
          <SelfTile track={media.videoTrack} label={`${rt('you')} · ${lastWord(viewer.fullName)}`} />
          <div className="room-check__toggles">
            <button
              type="button"
              className={`toggle ${wanted.micOn && !micNeedsFix(media.mic) ? 'toggle--on' : ''}`}
              aria-pressed={wanted.micOn && !micNeedsFix(media.mic)}
              onClick={toggleMic}
              data-testid="mic-toggle"
            >
              {rt('mic')}
              {rt(wanted.micOn && !micNeedsFix(media.mic) ? 'on' : 'off')}
            </button>
            {media.cam !== 'none' && (
              <button
                type="button"
                className={`toggle ${wanted.camOn && media.cam === 'ok' ? 'toggle--on' : ''}`}
                aria-pressed={wanted.camOn && media.cam === 'ok'}
                onClick={toggleCam}
                data-testid="cam-toggle"
              >
                {rt('cam')}
                {rt(wanted.camOn && (media.cam === 'ok' || media.cam === 'opening') ? 'on' : 'off')}
              </button>
            )}
          </div>
          {(phase.kind === 'failed' || phase.kind === 'linkRefused') && <JoinFailure rt={rt} phase={phase} />}
          <button
            type="button"
            className={`button button--primary room-check__join ${armed ? '' : 'room-check__join--arming'}`}
            onClick={() => armed && flow.press()}
            aria-disabled={!armed || joining}
            aria-busy={joining}
            data-testid="join-button"
          >
            {!armed && <span className="room-check__ring" aria-hidden="true" />}
            {joining ? rt('joiningClass') : phase.kind === 'failed' ? rt('retry') : rt('joinClass')}
          </button>
          <p className="room-check__note" data-testid="join-note">
            {rt(micNeedsFix(media.mic) ? 'noteGvMic' : 'lmLobbyHint')}
          </p>
        </aside>
      </div>
      {phase.kind === 'switchAsk' && (
        <SwitchDialog
          title={rt('switchGv', { device: phase.device })}
          text={rt('switchText')}
          confirm={phase.switching ? rt('switching') : rt('switchGo')}
          cancel={rt('switchStay')}
          busy={phase.switching}
          error={phase.failed ? rt('switchErr') : null}
          onConfirm={() => flow.switchHere()}
          onCancel={() => flow.stay()}
        />
      )}
    </main>
  );
}

function homeFlashOf(entry: RoomEntry, exit: Extract<JoinExit, { to: 'home' }>): Flash | null {
  const label = classLabelOf(entry);
  switch (exit.why) {
    case 'notOpen':
      return entryFlashOf({ ...entry, state: 'NOT_YET', opensAt: exit.opensAt ?? entry.opensAt }, label);
    case 'ended':
      return entryFlashOf({ ...entry, state: 'ENDED' }, label);
    case 'forbidden':
      return FORBIDDEN_FLASH;
    default:
      return null;
  }
}

function JoinFailure({ rt, phase }: { rt: KitT; phase: Extract<JoinPhase, { kind: 'failed' | 'linkRefused' }> }) {
  if (phase.kind === 'linkRefused') {
    return (
      <div className="banner banner--error room-check__fail" role="alert" data-testid="join-failure">
        <p className="banner__title">{rt(phase.heading)}</p>
      </div>
    );
  }
  return (
    <div className="banner banner--error room-check__fail" role="alert" data-testid="join-failure">
      <p className="banner__title">{rt('roomErrTitle')}</p>
      {phase.failure === 'server' ? (
        <p className="banner__text">{rt('roomErrTextServer')}</p>
      ) : (
        <>
          <p className="banner__text">{rt('tryThis')}</p>
          <ul className="banner__text">
            <li>{rt('roomErrStep1')}</li>
            <li>{rt('roomErrStep2')}</li>
          </ul>
        </>
      )}
    </div>
  );
}

function SelfTile({ track, label }: { track: MediaStreamTrack | null; label: string }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    element.srcObject = track ? new MediaStream([track]) : null;
    if (track) void element.play().catch(() => undefined);
  }, [track]);
  return (
    <figure className="room-check__tile" data-testid="self-tile">
      <video ref={video} muted playsInline className="room-check__video" data-testid="self-video" hidden={track === null} />
      <figcaption className="room-check__tile-label">{label}</figcaption>
    </figure>
  );
}

function Meter({ level, label }: { level: number; label: string }) {
  const bars = meterBars(level);
  return (
    <span className="meter" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={5} aria-valuenow={bars} data-testid="mic-meter" data-bars={bars}>
      {[1, 2, 3, 4, 5].map((n) => (
        <span key={n} className={`meter__bar ${n <= bars ? 'meter__bar--on' : ''}`} />
      ))}
    </span>
  );
}

function NetBars({ level, label }: { level: number; label: string }) {
  return (
    <span className="net-bars" role="img" aria-label={label} data-testid="net-bars" data-level={level}>
      {[1, 2, 3].map((n) => (
        <span key={n} className={`net-bars__bar net-bars__bar--${n} ${n <= level ? 'net-bars__bar--on' : ''}`} />
      ))}
    </span>
  );
}

interface ItemsProps {
  readonly rt: KitT;
  readonly media: LocalMediaView;
  readonly speaker: SpeakerView;
  readonly net: NetworkProbeView;
  readonly wanted: MediaPrefs;
  readonly picking: boolean;
  setPicking(open: boolean): void;
}

/** The four items, in order; the ones that are fine fold into "Sẵn sàng". */
function CheckItems({ rt, media, speaker, net, wanted, picking, setPicking }: ItemsProps) {
  const micFine = media.mic === 'ok' && wanted.micOn && !picking;
  const camFine = media.cam === 'ok' && wanted.camOn;
  const spkFine = speaker.status === 'ok';
  const netFine = net.status === 'ok';
  const ready = readyLineOf(
    [micFine && rt('mic'), camFine && rt('cam'), spkFine && rt('spk'), netFine && rt('net')].filter((n): n is string => typeof n === 'string'),
  );
  const micName = media.micLabel || media.mics.find((m) => m.deviceId === media.currentMicId)?.label || '';
  const steps = (...keys: string[]) => (
    <ol className="check-item__steps">
      {keys.map((key) => (
        <li key={key}>{rt(key)}</li>
      ))}
    </ol>
  );
  return (
    <div className="room-check__list">
      {!micFine && (
        <CheckItem name="mic" title={rt('mic')}>
          <MicItem rt={rt} media={media} wanted={wanted} picking={picking} setPicking={setPicking} steps={steps} micName={micName} />
        </CheckItem>
      )}
      {!camFine && (
        <CheckItem name="cam" title={rt('cam')}>
          <CamItem rt={rt} media={media} wanted={wanted} steps={steps} />
        </CheckItem>
      )}
      {!spkFine && (
        <CheckItem name="spk" title={rt('spk')}>
          <SpeakerItem rt={rt} speaker={speaker} steps={steps} />
        </CheckItem>
      )}
      {!netFine && (
        <CheckItem name="net" title={rt('net')}>
          {net.status === 'checking' && <p>{rt('netChecking')}</p>}
          {net.status === 'weak' && (
            <>
              <p>
                {rt('netWeak')} <NetBars level={net.level ?? 1} label={rt('netAria1')} />
              </p>
              {steps('netStep1', 'netStep2')}
            </>
          )}
          {net.status === 'fail' && (
            <>
              <p>{rt('netFail')}</p>
              <button type="button" className="button button--ghost button--small" onClick={() => net.again()} data-testid="net-retry">
                {rt('retry')}
              </button>
            </>
          )}
        </CheckItem>
      )}
      {ready && (
        <div className="check-item check-item--ready" data-testid="check-ready">
          <p className="check-item__title">{rt('checkReady')}</p>
          <p className="check-item__text">{rt(ready.key, ready.vars)}</p>
          {micFine && (
            <p className="check-item__text">
              {micName && <span data-testid="mic-using">{rt('micUsing', { name: micName })}</span>} <Meter level={media.level} label={rt('micLevelAria')} />
            </p>
          )}
          {netFine && net.level !== null && (
            <p className="check-item__text">
              {rt('netGood')} <NetBars level={net.level} label={rt(`netAria${net.level}`)} />
            </p>
          )}
        </div>
      )}
    </div>
  );
}

function CheckItem(props: { name: string; title: string; children: ReactNode }) {
  return (
    <div className="check-item" data-testid={`check-${props.name}`}>
      <p className="check-item__title">{props.title}</p>
      <div className="check-item__text">{props.children}</div>
    </div>
  );
}

function MicItem(props: {
  rt: KitT;
  media: LocalMediaView;
  wanted: MediaPrefs;
  picking: boolean;
  setPicking(open: boolean): void;
  steps: (...keys: string[]) => ReactNode;
  micName: string;
}) {
  const { rt, media, wanted, picking, setPicking, steps, micName } = props;
  const buttons = (choose: boolean) => (
    <div className="check-item__buttons">
      <button type="button" className="button button--ghost button--small" onClick={() => media.retryMic()} data-testid="mic-retry">
        {rt('retry')}
      </button>
      {choose && (
        <button type="button" className="button button--ghost button--small" onClick={() => setPicking(!picking)} data-testid="mic-choose">
          {rt('chooseMic')}
        </button>
      )}
    </div>
  );
  let body: ReactNode;
  if (!wanted.micOn && (media.mic === 'checking' || media.mic === 'ok')) {
    body = <p>{`${rt('mic')}${rt('off')}`}</p>;
  } else if (media.mic === 'checking' && media.micOpened && !media.audioAllowed) {
    body = <p>{rt('audioTap')}</p>;
  } else if (media.mic === 'checking' || media.mic === 'ok') {
    body = (
      <p>
        {rt(media.mic === 'ok' ? 'micOk' : 'micChecking')} {micName && rt('micUsing', { name: micName })}{' '}
        <Meter level={media.level} label={rt('micLevelAria')} />
      </p>
    );
  } else if (media.mic === 'pending') {
    body = <>{<p>{rt('micPending')}</p>}{steps('micStep1', 'micStep2')}{buttons(false)}</>;
  } else if (media.mic === 'blocked') {
    body = <>{<p>{rt('micBlocked')}</p>}{steps('micBlockedStep1')}{buttons(false)}</>;
  } else if (media.mic === 'none') {
    body = <>{<p>{rt('micNone')}</p>}{steps('micNoneStep1')}{buttons(false)}</>;
  } else if (media.mic === 'busy') {
    body = <>{<p>{rt('micBusy')}</p>}{steps('micBusyStep1', 'micChooseStep')}{buttons(true)}</>;
  } else {
    body = <>{<p>{rt('micSilent')}</p>}{steps('micSilentStep1', 'micChooseStep')}{buttons(true)}</>;
  }
  return (
    <>
      {body}
      {picking && (
        <fieldset className="mic-pick" data-testid="mic-pick">
          <legend>{rt('micPick')}</legend>
          {media.mics.map((mic, index) => (
            <label key={mic.deviceId} className="mic-pick__row">
              <input
                type="radio"
                name="mic-pick"
                checked={mic.deviceId === media.currentMicId}
                onChange={() => media.chooseMic(mic.deviceId)}
                onClick={() => mic.deviceId === media.currentMicId && media.chooseMic(mic.deviceId)}
              />
              {mic.label || rt('micUnnamed', { n: index + 1 })}
              {mic.deviceId === media.currentMicId && <span className="mic-pick__current"> · {rt('micCurrent')}</span>}
            </label>
          ))}
          {media.mics.length < 2 && <p data-testid="mic-only-one">{rt('micOnlyOne')}</p>}
        </fieldset>
      )}
    </>
  );
}

function CamItem(props: { rt: KitT; media: LocalMediaView; wanted: MediaPrefs; steps: (...keys: string[]) => ReactNode }) {
  const { rt, media, wanted, steps } = props;
  const retry = (
    <button type="button" className="button button--ghost button--small" onClick={() => media.retryCam()} data-testid="cam-retry">
      {rt('retry')}
    </button>
  );
  if (media.cam === 'none') return <p>{rt('camNone')}</p>;
  if (!wanted.camOn || media.cam === 'off') return <p>{`${rt('cam')}${rt('off')}`}</p>;
  if (media.cam === 'opening') return <p>{rt('camOpening')}</p>;
  if (media.cam === 'ok') return <p>{rt('camOk')}</p>;
  if (media.cam === 'pending') return <>{<p>{rt('camPending')}</p>}{steps('camStep1', 'camStep2')}{retry}</>;
  if (media.cam === 'blocked') return <>{<p>{rt('camBlocked')}</p>}{steps('camBlockedStep1', 'camStep2')}{retry}</>;
  return <>{<p>{rt('camBusy')}</p>}{steps('camBusyStep1', 'camStep2')}{retry}</>;
}

function SpeakerItem(props: { rt: KitT; speaker: SpeakerView; steps: (...keys: string[]) => ReactNode }) {
  const { rt, speaker, steps } = props;
  if (speaker.blocked) {
    return (
      <>
        <p>{rt('spkBlocked')}</p>
        <button type="button" className="button button--ghost button--small" onClick={() => speaker.playAgain()} data-testid="spk-play">
          {rt('playAgain')}
        </button>
      </>
    );
  }
  if (speaker.status === 'preparing') return <p>{rt('spkPreparing')}</p>;
  if (speaker.status === 'ask') {
    return (
      <>
        <p>{rt('spkAsk')}</p>
        <div className="check-item__buttons">
          <button type="button" className="button button--ghost button--small" onClick={() => speaker.heard()} data-testid="spk-yes">
            {rt('spkYes')}
          </button>
          <button type="button" className="button button--ghost button--small" onClick={() => speaker.notHeard()} data-testid="spk-no">
            {rt('spkNo')}
          </button>
        </div>
      </>
    );
  }
  return (
    <>
      <p>{rt('spkErr')}</p>
      {steps('spkStep1', 'spkStep2')}
      <div className="check-item__buttons">
        <button type="button" className="button button--ghost button--small" onClick={() => speaker.playAgain()} data-testid="spk-play">
          {rt('playAgain')}
        </button>
        {speaker.outputs.length > 1 && (
          <button type="button" className="button button--ghost button--small" onClick={() => speaker.nextOutput()} data-testid="spk-next">
            {rt('chooseSpk')}
          </button>
        )}
      </div>
    </>
  );
}

