/**
 * The stage of a live session on one device: the session's tabs, which board the class sees and
 * which one this device shows, the child boards' connections (opened when wanted, closed after a
 * while unwanted), and for staff the commands that project, show, hide and play sources. It is
 * logic only: screens draw the source strip, the document window and the players from its state.
 *
 * It follows the class board's sync: a `TabsChanged` re-reads the tab list, a new stage source
 * changes what is shown (and tells a staff member whose change another one overrode within a few
 * seconds). Commands are sent on the class board (stage, frame, playback) or on the tab's own
 * board (show, hide) and rolled back locally when they fail or stay unanswered.
 */
import { createStore, type StoreCell } from '../../logic/store';
import { realTimers, type Timers } from '../../logic/timers';
import type { NoticeTone } from '../engine/types';
import { ops } from '../model/opBuilders';
import type { BoardInit, StageFrameInput } from '../model/types';
import type { BoardSync } from '../sync';
import { CLOSE_TAB_HIDDEN } from '../sync/constants';
import type { OpOutcome, PlaybackInfo, StageFrameInfo, StageInfo, SyncState } from '../sync/types';
import { liveOf, pickAction, sameFrame, studentView, teacherView, type StageTab } from './rules';

/** A child board whose sync runs. */
export interface OpenedTab {
  readonly sync: BoardSync;
  readonly init: BoardInit;
}

/** What the application provides: the tab list, opening a child board and the tab commands. */
export interface StageBackend {
  loadTabs(): Promise<readonly StageTab[]>;
  /** Opens a tab's board; its ops carry the class board's `lastSeq` read through `stageBaseSeq`. */
  openBoard(boardId: string, stageBaseSeq: () => number): Promise<OpenedTab>;
  removeTab?(boardId: string): Promise<boolean>;
  /** Students: preload the current and next page images of the shown tabs. */
  prefetch?(tabs: readonly StageTab[]): void;
  /** The source-slide image of a solving page (read again: signed addresses expire). */
  linkThumb?(pageId: string): Promise<string | null>;
  reportDuration?(materialId: string, durationMs: number): Promise<unknown>;
}

export interface StageNotice {
  readonly key: string;
  readonly vars?: Readonly<Record<string, string | number>>;
  readonly tone: NoticeTone;
  /** A tab id: the notice offers to show that tab again. */
  readonly undoShow?: string;
}

export type TabsStatus = 'loading' | 'ready' | 'error';

export interface SourcesState {
  readonly mainId: string;
  readonly isTeacher: boolean;
  /** The server's list with this device's pending hide and show applied. */
  readonly tabs: readonly StageTab[];
  readonly tabsStatus: TabsStatus;
  readonly stage: StageInfo | null;
  /** The board the class sees per the stage, or this device's own stage command while pending. */
  readonly live: string;
  /** The board this device shows. */
  readonly view: string;
  /** Staff: what students really see; students: the view. */
  readonly audience: string;
  /** Staff: showing something else than the class sees. */
  readonly previewing: boolean;
  /** Students: the source on stage was hidden ("the teacher is getting ready"). */
  readonly preparing: boolean;
  /** Students: the student source strip is available. */
  readonly strip: boolean;
  /** Students: looking at another source than the class. */
  readonly away: boolean;
  readonly follow: boolean;
  readonly opened: ReadonlyMap<string, OpenedTab>;
  readonly failed: ReadonlySet<string>;
  /** A show-then-project command runs. */
  readonly busy: boolean;
  /** A tab highlighted on the strip. */
  readonly flash: string | null;
}

export interface StageOptions {
  readonly main: BoardSync;
  readonly mainId: string;
  readonly isTeacher: boolean;
  readonly backend: StageBackend;
  readonly viewerId: string;
  /** A preparation board before class: picking only previews, commands only show or hide. */
  readonly prep?: boolean;
  readonly onNotice?: (n: StageNotice) => void;
  readonly nameOf?: (uid: string) => string;
  /** Staff: commits the stroke being drawn on the child board being left, and waits for it. */
  readonly beforeLeave?: (sync: BoardSync) => void | Promise<void>;
  readonly idleCloseMs?: number;
  /** Device clock (ms). */
  readonly now?: () => number;
  readonly timers?: Timers;
}

export const IDLE_CLOSE_MS = 30_000;
export const TABS_RELOAD_MS = 120;
export const SHOW_WAIT_MS = 5000;
export const STAGE_RACE_MS = 3000;
export const RECENT_MAX = 20;
export const FLASH_MS = 1000;
export const SELECT_WAIT_MS = 20_000;
export const SELECT_RELOAD_MS = 1500;
const CLOSE_NOT_READABLE = 4404;

const PAUSED_AT_ZERO: PlaybackInfo = Object.freeze({ state: 'PAUSED', positionMs: 0, atMs: null, seq: 0 });

const byStrip = (a: StageTab, b: StageTab) => a.tabIdx - b.tabIdx || (a.boardId < b.boardId ? -1 : a.boardId > b.boardId ? 1 : 0);

/** This device's stage command on its way: the target shows at once, until the stage catches up. */
interface PendingStage {
  readonly target: string;
  /** The acknowledged seq, once known. */
  ackSeq: number | null;
}

export class StageController {
  private readonly o: StageOptions;
  private readonly timers: Timers;
  private readonly now: () => number;
  private readonly store: StoreCell<SourcesState>;
  private readonly noticeListeners = new Set<(n: StageNotice) => void>();
  private detach: (() => void) | null = null;
  private stopped = false;

  private serverTabs: StageTab[] = [];
  private tabsRead = 0;
  private reloadTimer: unknown = null;
  private readonly pendingHidden = new Map<string, boolean>();
  private readonly gone = new Set<string>();
  private preview: string | null = null;
  /** Staff: the hidden tab the class still has on stage, left for the class board. */
  private left: string | null = null;
  private pending: PendingStage | null = null;
  /** Own accepted stage change: its seq and target, and until when another staff change is a race. */
  private race: { seq: number; target: string; until: number; shownOnly: string | null } | null = null;
  private recent: string[] = [];
  private choice: string | null = null;
  private forced = false;
  private lastTabsSeq = 0;
  private lastStageKey = '';
  private readonly opened = new Map<string, OpenedTab>();
  private readonly opening = new Map<string, Promise<OpenedTab | null>>();
  private readonly failed = new Set<string>();
  private readonly idle = new Map<string, unknown>();
  private readonly held = new Set<unknown>();
  private flashTimer: unknown = null;
  private readonly durationsSent = new Set<string>();

  constructor(options: StageOptions) {
    this.o = options;
    this.timers = options.timers ?? realTimers;
    this.now = options.now ?? (() => Date.now());
    const s = options.main.getState();
    this.store = createStore<SourcesState>({
      mainId: options.mainId,
      isTeacher: options.isTeacher,
      tabs: [],
      tabsStatus: 'loading',
      stage: s.stage,
      live: liveOf(options.mainId, s.stage),
      view: options.mainId,
      audience: options.mainId,
      previewing: false,
      preparing: false,
      strip: false,
      away: false,
      follow: s.viewLocked,
      opened: new Map(),
      failed: new Set(),
      busy: false,
      flash: null,
    });
  }

  // ==== life cycle and observation ===============================================================

  start(): void {
    if (this.detach !== null || this.stopped) return;
    this.detach = this.o.main.attach({ onState: (s) => this.mainChanged(s) });
    this.lastTabsSeq = this.o.main.getState().tabsSeq;
    this.lastStageKey = stageKey(this.o.main.getState().stage);
    void this.reloadTabs();
    this.recompute();
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.detach?.();
    this.detach = null;
    for (const t of this.held) this.timers.clearTimeout(t);
    this.held.clear();
    this.idle.clear();
    for (const id of [...this.opened.keys()]) this.close(id);
    this.noticeListeners.clear();
  }

  getState(): SourcesState {
    return this.store.getSnapshot();
  }

  subscribe(cb: () => void): () => void {
    return this.store.subscribe(cb);
  }

  listenNotices(cb: (n: StageNotice) => void): () => void {
    this.noticeListeners.add(cb);
    return () => this.noticeListeners.delete(cb);
  }

  get mainSync(): BoardSync {
    return this.o.main;
  }

  board(id: string): OpenedTab | null {
    return this.opened.get(id) ?? null;
  }

  tab(id: string): StageTab | null {
    return this.getState().tabs.find((t) => t.boardId === id) ?? null;
  }

  /** The class board's clock: device time plus the server's offset. */
  serverNowMs(): number {
    return this.now() + this.o.main.getState().serverOffsetMs;
  }

  // ==== helpers ==================================================================================

  private later(run: () => void, ms: number): unknown {
    const t = this.timers.setTimeout(() => {
      this.held.delete(t);
      if (!this.stopped) run();
    }, ms);
    this.held.add(t);
    return t;
  }

  private cancel(t: unknown): void {
    if (t === null || t === undefined) return;
    this.timers.clearTimeout(t);
    this.held.delete(t);
  }

  private notice(key: string, tone: NoticeTone, vars?: Record<string, string | number>, undoShow?: string): void {
    const n: StageNotice = { key, tone, ...(vars ? { vars } : {}), ...(undoShow ? { undoShow } : {}) };
    this.o.onNotice?.(n);
    for (const cb of [...this.noticeListeners]) cb(n);
  }

  private nameOf(uid: string): string {
    return this.o.nameOf?.(uid) ?? uid;
  }

  private wait(ms: number): Promise<void> {
    return new Promise((resolve) => this.later(resolve, ms));
  }

  /** An op's outcome, or a failure after `ms` (the op is then withdrawn where still possible). */
  private async settled(sync: BoardSync, opId: string, ms: number | null): Promise<OpOutcome> {
    if (ms === null) return sync.whenSettled(opId);
    let timer: unknown = null;
    const late = new Promise<OpOutcome>((resolve) => {
      timer = this.later(() => resolve({ ok: false, reason: 'withdrawn' }), ms);
    });
    const out = await Promise.race([sync.whenSettled(opId), late]);
    this.cancel(timer);
    if (!out.ok && out.reason === 'withdrawn') sync.withdraw(opId);
    return out;
  }

  // ==== following the class board ================================================================

  private mainChanged(s: SyncState): void {
    if (this.stopped) return;
    if (s.tabsSeq !== this.lastTabsSeq) {
      this.lastTabsSeq = s.tabsSeq;
      this.scheduleReload();
    }
    const key = stageKey(s.stage);
    if (key !== this.lastStageKey) {
      this.lastStageKey = key;
      const seq = s.stage?.seq ?? 0;
      const mine = this.pending;
      if (mine !== null && mine.ackSeq !== null && seq >= mine.ackSeq) this.pending = null;
      const live = liveOf(this.o.mainId, s.stage);
      this.gone.delete(live);
      this.raceCheck(s.stage);
      if (live !== this.o.mainId && !this.serverTabs.some((t) => t.boardId === live)) this.scheduleReload();
    }
    this.recompute();
  }

  private raceCheck(stage: StageInfo | null): void {
    const race = this.race;
    if (!race || !stage) return;
    if (this.now() > race.until) {
      this.race = null;
      return;
    }
    if (stage.seq <= race.seq || stage.byUid === this.o.viewerId || stage.byUid === '') return;
    const target = liveOf(this.o.mainId, stage);
    this.race = null;
    if (target === race.target) return;
    const name = this.nameOf(stage.byUid);
    if (target === this.o.mainId) this.notice('mediaRaceLostBoard', 'warn', { name });
    else this.notice('mediaRaceLost', 'warn', { name, src: this.tab(target)?.title ?? '' });
    const shown = race.shownOnly;
    if (shown !== null && this.tab(shown)?.hidden === false) void this.setVisible(shown, false, true);
  }

  // ==== the tab list =============================================================================

  private scheduleReload(): void {
    if (this.reloadTimer !== null) return;
    this.reloadTimer = this.later(() => {
      this.reloadTimer = null;
      void this.reloadTabs();
    }, TABS_RELOAD_MS);
  }

  /** Reads the tab list; a read overtaken by a newer one is ignored, a failed one keeps the list. */
  async reloadTabs(): Promise<void> {
    const n = ++this.tabsRead;
    let read: readonly StageTab[];
    try {
      read = await this.o.backend.loadTabs();
    } catch {
      if (n === this.tabsRead && !this.stopped && this.getState().tabsStatus !== 'ready') this.set({ tabsStatus: 'error' });
      return;
    }
    if (n !== this.tabsRead || this.stopped) return;
    const before = new Set(this.serverTabs.map((t) => t.boardId));
    this.serverTabs = [...read].sort(byStrip);
    for (const t of this.serverTabs) if (!before.has(t.boardId)) this.gone.delete(t.boardId);
    for (const [id, hidden] of [...this.pendingHidden]) {
      const t = this.serverTabs.find((x) => x.boardId === id);
      if (!t || t.hidden === hidden) this.pendingHidden.delete(id);
    }
    this.set({ tabsStatus: 'ready' });
    this.recompute();
    if (!this.o.isTeacher) this.o.backend.prefetch?.(this.getState().tabs);
  }

  /** The list in use: students see only shown tabs and the screen board while it is shared. */
  private tabsNow(stage: StageInfo | null): StageTab[] {
    const share = stage !== null && stage.shareId !== '' ? stage.boardId : null;
    const out: StageTab[] = [];
    for (const t of this.serverTabs) {
      const hidden = this.pendingHidden.get(t.boardId) ?? t.hidden;
      if (!this.o.isTeacher && (hidden || (t.kind === 'screen' && t.boardId !== share))) continue;
      out.push(hidden === t.hidden ? t : { ...t, hidden });
    }
    // A share announced before its tab: shown at once from the stage record.
    if (share !== null && !out.some((t) => t.boardId === share)) {
      out.push({
        boardId: share,
        kind: 'screen',
        group: false,
        tabIdx: Number.MAX_SAFE_INTEGER,
        title: '',
        fileKind: null,
        converting: false,
        failed: false,
        sourcePageCount: 0,
        hidden: false,
        currentPageId: '',
        headSeq: 0,
        sharerIsStaff: false,
        sharerName: stage?.shareUid ? this.nameOf(stage.shareUid) : '',
        shareId: stage?.shareId ?? '',
        media: null,
        deleted: false,
      });
    }
    return out;
  }

  // ==== views ====================================================================================

  /** Publishes a new snapshot only when something in it changed (the class board's state changes often). */
  private set(patch: Partial<SourcesState>): void {
    if (this.stopped) return;
    const now = this.getState();
    const changed = (Object.keys(patch) as (keyof SourcesState)[]).some((k) => !Object.is(now[k], patch[k]));
    if (changed) this.store.set({ ...now, ...patch });
  }

  private recompute(): void {
    if (this.stopped) return;
    const s = this.o.main.getState();
    const stage = s.stage;
    const fresh = this.tabsNow(stage);
    const was = this.getState().tabs;
    const tabs = fresh.length === was.length && fresh.every((t, i) => t === was[i]) ? was : fresh;
    const mainId = this.o.mainId;
    const live = this.pending?.target ?? liveOf(mainId, stage);
    const hiddenTab = (id: string) => tabs.find((t) => t.boardId === id)?.hidden === true;
    let patch: Partial<SourcesState>;
    if (this.o.isTeacher) {
      if (this.left !== null && !(live === this.left && hiddenTab(live))) this.left = null;
      const tv = teacherView({ mainId, live, tabs, preview: this.left !== null ? mainId : this.preview });
      if (this.left === null && this.preview !== null && tv.preview === null) this.preview = null;
      if (tv.audience === mainId || tabs.some((t) => t.boardId === tv.audience && t.kind === 'material')) {
        this.recent = [...this.recent.filter((r) => r !== tv.audience), tv.audience].slice(-RECENT_MAX);
      }
      patch = { view: tv.view, audience: tv.audience, previewing: tv.previewing, preparing: false, strip: false, away: false };
    } else {
      if (this.forced) this.choice = null;
      const following = s.viewLocked || this.forced;
      const sv = studentView({ mainId, live, tabs, gone: this.gone, choice: this.choice, following, onBoard: s.perm.stage !== '' && s.perm.stage === this.o.viewerId, share: stage !== null && stage.shareId !== '' });
      patch = { view: sv.view, audience: sv.view, previewing: false, preparing: sv.preparing, strip: sv.strip, away: sv.away };
    }
    this.set({ ...patch, tabs, stage, live, follow: s.viewLocked });
    this.reconcile();
  }

  // ==== child boards =============================================================================

  private wanted(): Set<string> {
    const st = this.getState();
    const out = new Set<string>();
    for (const id of [st.view, st.audience, st.live]) {
      if (id === this.o.mainId || this.gone.has(id)) continue;
      const t = st.tabs.find((x) => x.boardId === id);
      if (!t || t.converting || t.deleted) continue;
      out.add(id);
    }
    return out;
  }

  private reconcile(): void {
    const wanted = this.wanted();
    for (const id of wanted) {
      const t = this.idle.get(id);
      if (t !== undefined) {
        this.cancel(t);
        this.idle.delete(id);
      }
      if (!this.opened.has(id) && !this.opening.has(id) && !this.failed.has(id)) void this.open(id);
    }
    for (const id of this.opened.keys()) {
      if (wanted.has(id) || this.idle.has(id)) continue;
      this.idle.set(
        id,
        this.later(() => {
          this.idle.delete(id);
          if (!this.wanted().has(id)) this.close(id);
        }, this.o.idleCloseMs ?? IDLE_CLOSE_MS),
      );
    }
  }

  /** Opens a child board (joins an opening already under way); null when it failed. */
  open(id: string): Promise<OpenedTab | null> {
    const have = this.opened.get(id);
    if (have) return Promise.resolve(have);
    const running = this.opening.get(id);
    if (running) return running;
    const p = (async () => {
      try {
        const t = await this.o.backend.openBoard(id, () => this.o.main.getState().lastSeq);
        if (this.stopped) return null;
        t.sync.attach({
          onClosed: (code) => {
            if (code === CLOSE_TAB_HIDDEN || code === CLOSE_NOT_READABLE) this.closedByServer(id);
          },
        });
        t.sync.start();
        this.opened.set(id, t);
        this.failed.delete(id);
        return t;
      } catch {
        this.failed.add(id);
        return null;
      } finally {
        this.opening.delete(id);
        this.set({ opened: new Map(this.opened), failed: new Set(this.failed) });
        if (!this.stopped) this.reconcile();
      }
    })();
    this.opening.set(id, p);
    return p;
  }

  retry(id: string): void {
    if (!this.failed.delete(id)) return;
    this.set({ failed: new Set(this.failed) });
    this.reconcile();
  }

  private close(id: string): void {
    const t = this.opened.get(id);
    const timer = this.idle.get(id);
    if (timer !== undefined) this.cancel(timer);
    this.idle.delete(id);
    if (!t) return;
    this.opened.delete(id);
    t.sync.stop();
    this.set({ opened: new Map(this.opened) });
  }

  /** The server closed a tab for this device (hidden, removed, or no longer readable). */
  private closedByServer(id: string): void {
    if (this.stopped) return;
    this.gone.add(id);
    this.close(id);
    if (this.choice === id) this.choice = null;
    void this.reloadTabs();
    this.recompute();
  }

  highlight(id: string): void {
    this.cancel(this.flashTimer);
    this.set({ flash: id });
    this.flashTimer = this.later(() => {
      this.flashTimer = null;
      this.set({ flash: null });
    }, FLASH_MS);
  }

  // ==== staff: picking and projecting ============================================================

  /** A press on a source of the strip. */
  async select(id: string): Promise<boolean> {
    const mainId = this.o.mainId;
    if (this.o.prep) {
      this.preview = id === mainId ? null : id;
      this.recompute();
      return true;
    }
    const st = this.getState();
    const action = pickAction(mainId, id, st.tabs, st.audience);
    if (action === 'project') return this.project(id);
    const tab = this.tab(id);
    if (action === 'preview') {
      if (tab?.kind === 'material') return this.bringUp(id);
      this.preview = id;
      this.recompute();
      return true;
    }
    this.preview = null;
    if (st.live !== mainId && this.tab(st.live)?.hidden === true) {
      // Students see the preparing banner meanwhile: going to the class board puts it on stage.
      this.left = st.live;
      if (id === mainId) return this.project(mainId);
    }
    this.recompute();
    return true;
  }

  /** Picks a tab just added as soon as the list has it; gives up after a while with a notice. */
  async selectWhenKnown(id: string, name: string): Promise<boolean> {
    const until = this.now() + SELECT_WAIT_MS;
    for (;;) {
      await this.reloadTabs();
      if (this.stopped) return false;
      if (this.serverTabs.some((t) => t.boardId === id)) return this.select(id);
      if (this.now() + SELECT_RELOAD_MS > until) break;
      await this.wait(SELECT_RELOAD_MS);
    }
    this.notice('mediaCastLate', 'warn', { name });
    return false;
  }

  /** Leaves any preview (null) or looks at a source on this device only. */
  showPreview(id: string | null): void {
    this.preview = id;
    this.recompute();
  }

  project(id: string): Promise<boolean> {
    const tab = this.tab(id);
    if (tab?.kind === 'screen') {
      const shareId = tab.shareId || this.o.main.getState().stage?.shareId || '';
      if (shareId === '') return Promise.resolve(false);
      return this.sendStage({ shareId }, id);
    }
    return this.sendStage({ boardId: id }, id);
  }

  projectShare(shareId: string, screenBoardId: string): Promise<boolean> {
    return this.sendStage({ shareId }, screenBoardId);
  }

  private async sendStage(src: { boardId: string } | { shareId: string }, target: string): Promise<boolean> {
    const st = this.getState();
    const leaving = st.view !== this.o.mainId ? this.opened.get(st.view) : undefined;
    if (leaving && this.o.beforeLeave) await this.o.beforeLeave(leaving.sync);
    if (this.stopped) return false;
    this.preview = null;
    const mine: PendingStage = { target, ackSeq: null };
    this.pending = mine;
    this.recompute();
    const main = this.o.main;
    const opId = main.send(ops.setStageSource(src));
    // No time limit: a command queued while offline lands when the connection returns.
    const out = await this.settled(main, opId, null);
    if (this.stopped) return false;
    if (!out.ok) {
      if (this.pending === mine) this.pending = null;
      this.notice('mediaStageErr', 'warn');
      this.recompute();
      return false;
    }
    this.race = { seq: out.seq, target, until: this.now() + STAGE_RACE_MS, shownOnly: null };
    mine.ackSeq = out.seq;
    if (this.pending === mine && (main.getState().stage?.seq ?? 0) >= out.seq) this.pending = null;
    this.recompute();
    return true;
  }

  // ==== staff: showing and hiding ================================================================

  /** Shows or hides a material tab to students; `quiet` leaves the notice to the caller. */
  async setVisible(id: string, on: boolean, quiet = false): Promise<boolean> {
    const tab = this.tab(id);
    if (!tab || tab.kind !== 'material') return false;
    const opened = await this.open(id);
    if (!opened) {
      this.notice('bActionErr', 'warn');
      return false;
    }
    const st = this.getState();
    const wasLive = st.audience === id;
    this.pendingHidden.set(id, !on);
    // Staff hiding what the class sees while standing on it stay there, as a preview.
    if (!on && wasLive && st.view === id) this.preview = id;
    this.recompute();
    const out = await this.settled(opened.sync, opened.sync.send(ops.setBoardVisible(on)), SHOW_WAIT_MS);
    if (this.stopped) return false;
    if (!out.ok) {
      if (this.pendingHidden.get(id) === !on) this.pendingHidden.delete(id);
      this.notice('bActionErr', 'warn');
      this.recompute();
      return false;
    }
    if (!on && wasLive && !quiet) this.notice('mediaHiddenLive', 'info', { name: tab.title }, id);
    return true;
  }

  /** Shows a hidden material tab, then projects it: one touch. */
  async bringUp(id: string): Promise<boolean> {
    this.set({ busy: true });
    try {
      const wasHidden = this.tab(id)?.hidden === true;
      if (wasHidden && !(await this.setVisible(id, true, true))) return false;
      if (!(await this.project(id))) return false;
      if (wasHidden && this.race && this.race.target === id) this.race.shownOnly = id;
      return true;
    } finally {
      this.set({ busy: false });
    }
  }

  /** The drawer's "show to students" switch. */
  async setShown(id: string, on: boolean): Promise<boolean> {
    const tab = this.tab(id);
    if (!tab) return false;
    if (this.o.prep || tab.kind !== 'material') return this.setVisible(id, on);
    if (on) return this.bringUp(id);
    const classSees = this.getState().audience === id;
    let back: string | null = null;
    if (classSees) {
      back = this.fallbackFor(id);
      if (!(await this.project(back))) return false;
    }
    const ok = await this.setVisible(id, false, true);
    if (ok && back !== null) {
      if (back === this.o.mainId) this.notice('mediaHiddenBackBoard', 'info', { name: tab.title }, id);
      else this.notice('mediaHiddenBack', 'info', { name: tab.title, src: this.tab(back)?.title ?? '' }, id);
    }
    return ok;
  }

  /** The most recent source the class saw that is still usable, other than `id`. */
  private fallbackFor(id: string): string {
    for (let i = this.recent.length - 1; i >= 0; i--) {
      const r = this.recent[i] as string;
      if (r === id) continue;
      if (r === this.o.mainId) return r;
      const t = this.tab(r);
      if (t && t.kind === 'material' && !t.hidden && !t.deleted) return r;
    }
    return this.o.mainId;
  }

  /** The document window over the class board, for the tab the class sees. */
  setFrame(id: string, frame: StageFrameInput): boolean {
    if (!this.o.isTeacher || this.o.prep) return false;
    const st = this.getState();
    const stage = this.o.main.getState().stage;
    if (id === this.o.mainId || id !== st.live || id !== st.audience || (stage !== null && stage.shareId !== '')) return false;
    const info: StageFrameInfo = { x: frame.x, y: frame.y, w: frame.w, h: frame.h, max: frame.max };
    if (sameFrame(stage?.frame ?? null, info)) return false;
    this.o.main.send(ops.setStageFrame(frame));
    return true;
  }

  // ==== media tabs ===============================================================================

  /** The class's playback of a media tab: the newer of the class board's and the tab list's. */
  playbackOf(id: string): PlaybackInfo {
    const fromBoard = this.o.main.getState().playbacks[id];
    const fromList = this.tab(id)?.media?.playback ?? null;
    if (fromBoard && fromList) return fromBoard.seq >= fromList.seq ? fromBoard : fromList;
    return fromBoard ?? fromList ?? PAUSED_AT_ZERO;
  }

  async setPlayback(id: string, playing: boolean, positionMs: number): Promise<boolean> {
    const main = this.o.main;
    const out = await this.settled(main, main.send(ops.setPlayback(id, playing, Math.max(0, Math.round(positionMs)))), SHOW_WAIT_MS);
    if (!out.ok && !this.stopped) this.notice('bActionErr', 'warn');
    return out.ok;
  }

  /** Plays a media tab for the class from where it stands (from the start once it has ended). */
  async startMedia(id: string): Promise<boolean> {
    const tab = this.tab(id);
    if (!tab) return false;
    if (this.getState().audience !== id || tab.hidden) {
      if (!(await this.setShown(id, true))) return false;
    } else if (this.preview !== null) {
      this.showPreview(null);
    }
    const pb = this.playbackOf(id);
    const duration = this.tab(id)?.media?.durationMs ?? 0;
    let position = pb.positionMs;
    if (duration > 0 && position >= duration) position = 0;
    else if (pb.state === 'PLAYING' && pb.atMs !== null) position += Math.max(0, this.serverNowMs() - pb.atMs);
    return this.setPlayback(id, true, position);
  }

  /** A player measured a material's length: told once per material and whole second. */
  reportDuration(materialId: string, durationMs: number): void {
    if (!this.o.isTeacher) return;
    const key = `${materialId}:${Math.round(durationMs / 1000)}`;
    if (this.durationsSent.has(key)) return;
    this.durationsSent.add(key);
    void this.o.backend.reportDuration?.(materialId, durationMs)?.catch(() => undefined);
  }

  // ==== staff: other commands ====================================================================

  /** To the class board (a solving page opens there). */
  solveToBoard(): Promise<boolean> {
    return this.select(this.o.mainId);
  }

  /** Back to a tab (the source slide of a solving page). */
  back(id: string): Promise<boolean> {
    return this.select(id);
  }

  /** Removes a tab from the session; the server moves a stage showing it back to the class board. */
  async removeTab(id: string): Promise<boolean> {
    let ok = false;
    try {
      ok = (await this.o.backend.removeTab?.(id)) ?? false;
    } catch {
      ok = false;
    }
    if (this.stopped) return false;
    if (!ok) {
      this.notice('bActionErr', 'warn');
      return false;
    }
    if (this.preview === id) this.preview = null;
    this.close(id);
    await this.reloadTabs();
    return true;
  }

  linkThumb(pageId: string): Promise<string | null> {
    return this.o.backend.linkThumb?.(pageId) ?? Promise.resolve(null);
  }

  // ==== students =================================================================================

  /** The student's own pick while not following: another source than live, or none. */
  choose(id: string | null): void {
    const st = this.getState();
    if (this.o.isTeacher || this.forced || st.follow) return;
    this.choice = id === null || id === st.live ? null : id;
    this.recompute();
  }

  /** While the teacher presents, students follow the teacher's source whatever the lock says. */
  setForced(on: boolean): void {
    if (this.forced === on) return;
    this.forced = on;
    this.recompute();
  }
}

function stageKey(s: StageInfo | null): string {
  return s === null ? '' : `${s.boardId}\u0000${s.shareId}\u0000${s.seq}`;
}
