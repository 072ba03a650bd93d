// Browser side of the room media tests: the kit's media session over the real livekit-client
// (the teacher's side, as the room screen drives it), with its notices and bars, and a room top
// bar of a narrow window for the notice slot.
import i18next from 'i18next';
import { useRef, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { addRoomStrings } from '../../packages/classroom-kit/src/i18n';
import { createStore } from '../../packages/classroom-kit/src/logic/store';
import { NoticeSlot } from '../../packages/classroom-kit/src/room/controls/Notice';
import {
  RoomAudio,
  RoomMediaNotice,
  SignalBars,
  TrackVideo,
  browserRoomEnv,
  useMediaStatus,
  useRoom,
  type LeaveReason,
  type MediaPrefs,
  type RoomConnection,
  type RoomView,
} from '../../packages/classroom-kit/src/room/media';
import type { ToastState } from '../../packages/classroom-kit/src/room/notices';

interface Wish {
  connection: RoomConnection | null;
  media: MediaPrefs;
  rejoining: boolean;
}

const wish = createStore<Wish>({ connection: null, media: { micOn: true, camOn: true }, rejoining: false });
const left: { reason: LeaveReason; lostSince?: number; at: number }[] = [];
let latest: { view: RoomView; notice: string | null; bars: string } | null = null;
let windowMs = 60_000;
let barRoot: ReturnType<typeof createRoot> | null = null;

function Teacher() {
  const w = useSyncExternalStore(wish.subscribe, wish.getSnapshot);
  const env = useRef({ ...browserRoomEnv(), reconnectWindowMs: windowMs }).current;
  const view = useRoom(
    {
      connection: w.connection,
      media: w.media,
      onLeft: (reason, lostSince) => {
        left.push({ reason, lostSince, at: Date.now() });
        // The room's side of a leave: no connection while it asks the school server again.
        if (reason !== 'client') wish.set({ ...wish.getSnapshot(), connection: null, rejoining: true });
      },
    },
    env,
  );
  const status = useMediaStatus(view, w.rejoining, true);
  latest = { view, notice: status.notice, bars: status.bars.kind === 'bars' ? String(status.bars.level) : status.bars.kind };
  return (
    <div>
      <div data-testid="state">{view.state}</div>
      <RoomMediaNotice notice={status.notice} />
      <SignalBars bars={status.bars} />
      <div style={{ display: 'flex', gap: 8 }}>
        {[view.local, ...view.remotes].map((p) =>
          p ? (
            <div key={p.identity} style={{ width: 320, height: 180, background: '#222' }} data-identity={p.identity}>
              <TrackVideo track={p.videoTrack} mirrored={p.isLocal} />
            </div>
          ) : null,
        )}
      </div>
      <RoomAudio tracks={view.remoteAudio} />
    </div>
  );
}

function TopBar({ toast }: { toast: ToastState }) {
  const bar = useRef<HTMLElement>(null);
  const panels = () => [...document.querySelectorAll('[data-panel]')];
  return (
    <div style={{ width: 804, height: 600, position: 'relative', fontFamily: 'sans-serif', fontSize: 14, background: '#f4f5f7' }}>
      <header ref={bar} style={{ position: 'relative', display: 'flex', alignItems: 'center', justifyContent: 'space-between', height: 56, padding: '0 16px', background: '#fff', borderBottom: '1px solid #ddd' }}>
        <h1 data-bar-title style={{ margin: 0, fontSize: 16 }}>Toán 4A · Phân số</h1>
        <NoticeSlot toast={toast} bar={bar} panels={panels} />
        <div style={{ display: 'flex', gap: 8 }}>
          <button>Phòng chờ</button>
          <button>Danh sách lớp</button>
          <button>Rời lớp</button>
        </div>
      </header>
      <aside data-panel style={{ position: 'absolute', left: 484, top: 56, width: 320, bottom: 0, background: '#fff', borderLeft: '1px solid #ddd' }}>
        <h2 style={{ fontSize: 15, margin: 12 }}>Danh sách lớp</h2>
      </aside>
    </div>
  );
}

async function start(): Promise<void> {
  await i18next.init({ lng: 'vi', resources: {} });
  addRoomStrings();
}

const ready = start();

declare global {
  interface Window {
    roomFixture: typeof fixture;
    fixtureReady: boolean;
  }
}

const fixture = {
  async teacher(reconnectWindowMs: number) {
    await ready;
    windowMs = reconnectWindowMs;
    const root = document.createElement('div');
    document.body.appendChild(root);
    createRoot(root).render(<Teacher />);
  },
  connect(connection: RoomConnection | null) {
    wish.set({ ...wish.getSnapshot(), connection, rejoining: false });
  },
  media(media: MediaPrefs) {
    wish.set({ ...wish.getSnapshot(), media });
  },
  read() {
    const v = latest?.view;
    const videos = [...document.querySelectorAll('video')].map((el) => ({ identity: el.closest('[data-identity]')?.getAttribute('data-identity'), width: el.videoWidth }));
    return {
      state: v?.state ?? null,
      local: v?.local ? { identity: v.local.identity, micOn: v.local.micOn, camOn: v.local.camOn, quality: v.local.quality } : null,
      remotes: (v?.remotes ?? []).map((p) => ({ identity: p.identity, micOn: p.micOn, camOn: p.camOn, quality: p.quality, speaking: p.speaking })),
      micProblem: v?.micProblem ?? null,
      camProblem: v?.camProblem ?? null,
      audio: v?.remoteAudio.length ?? 0,
      notice: latest?.notice ?? null,
      noticeText: document.querySelector('[data-testid="media-notice"]')?.textContent ?? null,
      bars: latest?.bars ?? null,
      left: [...left],
      videos,
    };
  },
  async topBar(toast: ToastState) {
    await ready;
    if (!barRoot) {
      const host = document.createElement('div');
      document.body.appendChild(host);
      barRoot = createRoot(host);
    }
    barRoot.render(<TopBar toast={toast} />);
  },
};

window.roomFixture = fixture;
window.fixtureReady = true;
