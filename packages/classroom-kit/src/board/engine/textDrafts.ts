/**
 * Who wrote what and what is being typed right now, kept beside the pages and never stored: text
 * drafts sent while the user types and received from others, author name tags beside ink, and on
 * group boards the members who are writing with their named pen tips.
 *
 * Workload: a class typing at once — a draft frame every 100 ms per typist, each carrying the whole
 * box (at most 500 characters). A received frame costs a decode and a live redraw; the static
 * layer is asked to redraw only when a draft starts or stops hiding a stored box.
 */
import { createStore, type Store, type StoreCell } from '../../logic/store';
import type { OpDelivery } from '../sync';
import type { TextDraft } from '../wire';
import { tagAlpha, tagsOfPage, type AuthorTag } from './authorTagRules';
import { DRAFT_BEAT_MS, DRAFT_END_MS, DRAFT_MS, DRAFT_STALE_MS, DRAFT_SWEEP_MS, MATH_DRAFT_MS, TAG_HOLD_MS, TAG_FADE_MS } from './constants';
import type { InkCursor } from './liveInk';
import { draftOfFrame, draftProps, draftSignature, type TextDraftView } from './textDraftRules';
import type { EngineState } from './types';
import { ViewOps } from './viewOps';

/** The user's own draft: the box it belongs to and the pacing of its frames. */
interface OwnDraft {
  readonly id: string;
  /** A frame went out for this box (so its end is sent). */
  sent: boolean;
  lastSig: string;
  lastAt: number;
  paceTimer: unknown;
  beatTimer: unknown;
  /** A formula is edited: the slower cadence. */
  math: boolean;
}

const NONE: readonly string[] = Object.freeze([]);
/** Ops that can move or remove an author's latest object. */
const TAGGED_CHANGES = new Set(['addObject', 'delete', 'setProps', 'transformObjects', 'clearPage', 'restore']);

export abstract class TextDrafts extends ViewOps {
  /** Drafts of others, by text object id. */
  private readonly drafts = new Map<string, TextDraftView>();
  private sweepTimer: unknown = null;
  private own: OwnDraft | null = null;
  /** Revision of own frames: only increases. */
  private draftRev = 0;
  private draftDetach: (() => void) | null = null;
  /** Pages whose owners were asked for the tags (once each). */
  private readonly tagOwnersAsked = new Set<string>();
  private readonly tagsWaiting = new Set<string>();
  private readonly writersCell: StoreCell<readonly string[]> = createStore<readonly string[]>(NONE);

  // ==== life cycle ===============================================================================

  override bind(): void {
    const fresh = this.detach === null && !this.disposed;
    super.bind();
    if (!fresh) return;
    this.draftDetach = this.sync.attach({ onTextDraft: (f) => this.onTextDraft(f) });
  }

  override dispose(): void {
    if (this.disposed) return;
    this.draftDetach?.();
    this.draftDetach = null;
    this.dropOwn();
    this.drafts.clear();
    super.dispose();
  }

  protected override set(patch: Partial<EngineState>): void {
    super.set(patch);
    if (this.kind === 'group' && patch.writingUids !== undefined) this.writersCell.set(patch.writingUids);
    // Author tags follow the switch and the student on the board.
    if (patch.options !== undefined || patch.perm !== undefined) this.draw(this.get().viewPageId, 'live');
    // A new box takes the text tool's style: changing it while typing changes the draft.
    if (this.typing?.isNew && (patch.color !== undefined || patch.fontSize !== undefined || patch.bold !== undefined || patch.italic !== undefined)) this.askDraft();
  }

  // ==== own drafts ===============================================================================

  override updateText(text: string): void {
    super.updateText(text);
    this.askDraft();
  }

  /**
   * A change of the box being typed (its text, style or place) or of a formula being edited: a
   * draft frame goes out at the cadence, identical frames never twice.
   */
  askDraft(math = false): void {
    const t = this.typing;
    if (!t || this.disposed) return;
    // A new box sends nothing until it has had text.
    if (t.isNew && t.text === '' && this.own?.id !== t.id) return;
    let own = this.own;
    if (!own || own.id !== t.id) {
      this.dropOwn();
      own = { id: t.id, sent: false, lastSig: '', lastAt: -Infinity, paceTimer: null, beatTimer: null, math };
      this.own = own;
    }
    own.math = math;
    if (own.paceTimer !== null) return;
    const wait = own.lastAt + (math ? MATH_DRAFT_MS : DRAFT_MS) - this.now();
    if (wait > 0) {
      own.paceTimer = this.later(() => {
        if (this.own === own) own.paceTimer = null;
        this.sendDraft(false, false);
      }, wait);
      return;
    }
    this.sendDraft(false, false);
  }

  /** Commits the box; its draft ends first, the committing op follows. */
  override finishText(): void {
    this.endDraft();
    super.finishText();
  }

  /** Closes the box without keeping the changes. */
  cancelText(): void {
    const t = this.typing;
    if (!t) return;
    this.endDraft();
    this.typing = null;
    const o = this.rec(t.pageId)?.state?.objects.get(t.id);
    if (o) this.draw(t.pageId, 'region', o);
  }

  /** Builds and sends the frame of the box being typed; `beat` sends it even when unchanged. */
  private sendDraft(end: boolean, beat: boolean): void {
    const t = this.typing;
    const own = this.own;
    if (!t || !own || own.id !== t.id) return;
    const edit = !t.isNew;
    const props = draftProps({ props: this.typedProps(t, t.text.replace(/\r\n?/g, '\n')), edit });
    const sig = draftSignature(t.id, t.pageId, edit, props);
    if (!end && !beat && sig === own.lastSig) return;
    // Offline nothing goes out; the keep-alive tries again.
    if (this.sync.sendTextDraft({ id: t.id, pageId: t.pageId, props, rev: ++this.draftRev, edit, end })) {
      own.sent = true;
      own.lastSig = sig;
      own.lastAt = this.now();
    }
    if (end) return;
    this.cancel(own.beatTimer);
    own.beatTimer = this.later(() => {
      if (this.own !== own) return;
      own.beatTimer = null;
      this.sendDraft(false, true);
    }, DRAFT_BEAT_MS);
  }

  /** The box is committed or cancelled: an end frame when a draft went out for it. */
  private endDraft(): void {
    const own = this.own;
    if (!own) return;
    if (own.sent && this.typing?.id === own.id) this.sendDraft(true, false);
    this.dropOwn();
  }

  private dropOwn(): void {
    const own = this.own;
    if (!own) return;
    this.cancel(own.paceTimer);
    this.cancel(own.beatTimer);
    this.own = null;
  }

  // ==== others' drafts ===========================================================================

  /** Drafts on the page in view, for drawing. */
  textDrafts(): TextDraftView[] {
    const view = this.get().viewPageId;
    return [...this.drafts.values()].filter((d) => d.pageId === view);
  }

  /** The static layer leaves out boxes someone else is editing (their draft is drawn instead). */
  override staticSkip(): ReadonlySet<string> {
    const base = super.staticSkip();
    const hidden = this.editedHere();
    if (hidden.length === 0) return base;
    return new Set([...base, ...hidden]);
  }

  /** Stored boxes on the page in view that an editing draft replaces. */
  private editedHere(): string[] {
    const view = this.get().viewPageId;
    const page = this.rec(view)?.state;
    if (!page) return [];
    const out: string[] = [];
    for (const d of this.drafts.values()) if (d.edit && d.pageId === view && page.objects.has(d.id)) out.push(d.id);
    return out;
  }

  protected onTextDraft(f: TextDraft): void {
    if (this.disposed || f.uid === this.viewer.id) return;
    const stored = this.drafts.get(f.id);
    if (stored && f.rev <= stored.rev) return;
    const now = this.now();
    if (f.end) {
      if (!stored) return;
      this.drafts.set(f.id, { ...stored, rev: f.rev, ended: true, endedAt: now });
      this.armSweep();
      return;
    }
    const next = draftOfFrame(f, this.nameOf(f.uid), now);
    this.drafts.set(f.id, next);
    if (next.edit && !stored?.edit) this.draw(next.pageId, 'static');
    this.draw(next.pageId, 'live');
    this.armSweep();
  }

  /** Removes a draft; a box it was hiding shows again. */
  private dropDraft(id: string): void {
    const d = this.drafts.get(id);
    if (!d) return;
    this.drafts.delete(id);
    this.draw(d.pageId, d.edit ? 'static' : 'live');
    if (d.edit) this.draw(d.pageId, 'live');
  }

  private armSweep(): void {
    if (this.sweepTimer !== null || this.drafts.size === 0) return;
    this.sweepTimer = this.later(() => {
      this.sweepTimer = null;
      const now = this.now();
      for (const d of [...this.drafts.values()]) {
        if (now - d.at >= DRAFT_STALE_MS || (d.endedAt !== null && now - d.endedAt >= DRAFT_END_MS)) this.dropDraft(d.id);
      }
      this.armSweep();
    }, DRAFT_SWEEP_MS);
  }

  protected override onOp(d: OpDelivery): void {
    super.onOp(d);
    const k = d.op.kind;
    // Ink changed on the page in view: its author tags may move.
    const st = this.get();
    if (d.op.pageId === st.viewPageId && (st.options.showAuthors || st.perm.stage !== '') && TAGGED_CHANGES.has(k.case ?? '')) this.draw(st.viewPageId, 'live');
    if (this.drafts.size === 0) return;
    const id =
      k.case === 'addObject' ? k.value.object?.id : k.case === 'setProps' || k.case === 'delete' ? k.value.id : undefined;
    if (id !== undefined) this.dropDraft(id);
  }

  protected override onStrokeCancel(id: string): void {
    super.onStrokeCancel(id);
    this.dropDraft(id);
  }

  // ==== author tags ==============================================================================

  /** Authors tagged on the page in view: everyone when the board shows authors, else the student on the board. */
  authorTags(): AuthorTag[] {
    const st = this.get();
    const rec = this.rec(st.viewPageId);
    const page = rec?.state;
    if (!rec || !page) return [];
    const pageId = rec.info.id;
    if (!this.tagOwnersAsked.has(pageId) && [...page.objects.keys()].some((id) => !this.owners.has(id))) {
      // Tags appear once the owners nobody named are read.
      this.tagOwnersAsked.add(pageId);
      this.tagsWaiting.add(pageId);
      void this.resolveOwners(pageId).finally(() => {
        this.tagsWaiting.delete(pageId);
        this.draw(pageId, 'live');
      });
    }
    if (this.tagsWaiting.has(pageId)) return [];
    const staff = this.kind === 'group' ? null : this.staffSet();
    const stage = st.perm.stage;
    const now = this.now();
    return tagsOfPage({
      objects: page.objects.values(),
      ownerOf: (id) => this.owners.get(id),
      nameOf: (uid) => {
        if (staff?.has(uid)) return null;
        if (!st.options.showAuthors && uid !== stage) return null;
        return this.nameOf(uid);
      },
      alphaOf: (uid) => {
        const at = this.inkAt.get(uid);
        return tagAlpha(at === undefined ? null : now - at);
      },
    });
  }

  /** Some tag on the page in view is still fading (the renderer keeps redrawing meanwhile). */
  authorTagsFading(): boolean {
    const now = this.now();
    for (const t of this.authorTags()) {
      const at = this.inkAt.get(t.uid);
      if (at !== undefined && now - at < TAG_HOLD_MS + TAG_FADE_MS) return true;
    }
    return false;
  }

  /**
   * Tags for a page image (the review): owners read first, one full-opacity tag per owner the
   * engine has a name for, whatever the board's switch says.
   */
  async staticAuthorTags(pageId: string): Promise<AuthorTag[]> {
    await this.resolveOwners(pageId);
    const page = this.rec(pageId)?.state;
    if (!page) return [];
    return tagsOfPage({
      objects: page.objects.values(),
      ownerOf: (id) => this.owners.get(id),
      nameOf: (uid) => this.knownName(uid),
      alphaOf: () => 1,
    });
  }

  /** The name the application gives a user, or null when it knows none (the id is no name). */
  private knownName(uid: string): string | null {
    const name = this.opts.nameOf?.(uid);
    return name && name !== uid ? name : null;
  }

  // ==== group boards: who is writing ===============================================================

  /** Group boards: the members writing now (a stroke frame in the last 2 s, any page). */
  get inkWriters(): Store<readonly string[]> {
    return this.writersCell;
  }

  /** Group boards: a named pen tip per other member with a live stroke on the page in view. */
  liveCursors(): InkCursor[] {
    if (this.kind !== 'group') return [];
    const newest = new Map<string, { at: number; x: number; y: number; color: string }>();
    for (const s of this.liveStrokes()) {
      if (s.uid === this.viewer.id || s.uid === '') continue;
      const n = s.props.points.length;
      if (n < 2) continue;
      const seen = newest.get(s.uid);
      if (seen && seen.at > s.at) continue;
      newest.set(s.uid, { at: s.at, x: s.props.points[n - 2] as number, y: s.props.points[n - 1] as number, color: s.props.color ?? 'black' });
    }
    const out: InkCursor[] = [];
    for (const [uid, c] of newest) {
      const name = this.knownName(uid);
      if (name === null) continue;
      out.push({ uid, x: c.x, y: c.y, color: c.color === 'yellow' ? 'blue' : c.color, stale: false, name });
    }
    return out;
  }
}
