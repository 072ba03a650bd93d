/**
 * Edits of the selection: delete, nudge, transform, reorder, pin, restyle, and copy and paste
 * through a clipboard shared by every board of the application.
 */
import { XF_MAX_IDS } from '../model/constants';
import { bounds } from '../model/geometry';
import { moved } from '../model/helpers';
import { transformObject, type IntTransform } from '../model/integerTransform';
import { ops } from '../model/opBuilders';
import { byZ } from '../model/zOrder';
import type { BObject, BProps, PageState } from '../model/types';
import type { UndoEntry } from '../undo';
import { ObjectType } from '../wire';
import { NUDGE_IDLE_MS } from './constants';
import { keysToBack, keysToFront } from './reorderKeys';
import { chunks, clampShift, pasteOffset, xfTranslate } from './selectionMath';
import { StrokesAndErasing } from './strokesAndErasing';

/** The clipboard of copied objects, shared by every board of the application. */
interface Clip {
  readonly marker: string;
  readonly boardId: string;
  readonly pageId: string;
  readonly objects: readonly BObject[];
  pastes: number;
}
let clipboard: Clip | null = null;

export abstract class SelectionEdits extends StrokesAndErasing {
  // ==== selection ================================================================================

  select(ids: readonly string[]): void {
    const page = this.page();
    if (!page) return;
    const groups = new Set(ids.flatMap((id) => page.objects.get(id)?.groupId || []));
    const all = [...page.objects.values()]
      .filter((o) => ids.includes(o.id) || (o.groupId !== '' && groups.has(o.groupId)))
      .filter((o) => this.mayTouch(o.id))
      .sort(byZ)
      .map((o) => o.id);
    this.set({ selection: all, selectedId: all[0] ?? null });
  }

  selectAll(): void {
    const page = this.page();
    if (page) this.select([...page.objects.keys()]);
  }

  clearSelection(): void {
    this.flushNudge();
    this.set({ selection: [], selectedId: null });
  }

  /** The objects of the selection that may move (not pinned). */
  protected movable(page: PageState): BObject[] {
    return this.get().selection.flatMap((id) => {
      const o = page.objects.get(id);
      return o && !o.props.locked ? [o] : [];
    });
  }

  deleteSelected(): void {
    this.flushNudge();
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const sel = this.get().selection.flatMap((id) => page.objects.get(id) ?? []);
    if (sel.some((o) => o.props.locked)) this.notice('bLockedHint', 'info');
    const items: UndoEntry[] = [];
    for (const o of sel) {
      if (o.props.locked || !this.mayTouch(o.id)) continue;
      if (this.edit(pageId, ops.delete(pageId, o.id)) !== null) items.push({ kind: 'del', pageId, obj: o });
    }
    this.pushUndo(this.entryOf(pageId, items));
    this.set({ selection: [], selectedId: null });
  }

  /** Arrow keys: moved locally now, one op after a pause. */
  nudge(dx: number, dy: number): void {
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    let acc = this.nudgeAcc;
    if (!acc) {
      const objs = this.movable(page);
      if (objs.length === 0) return;
      acc = { dx: 0, dy: 0, ids: objs.map((o) => o.id), pageId, timer: null, originals: new Map(objs.map((o) => [o.id, o])) };
      this.nudgeAcc = acc;
    }
    const frame = frameOf([...acc.originals.values()]);
    const c = clampShift(frame, acc.dx + dx, acc.dy + dy);
    acc.dx = c.dx;
    acc.dy = c.dy;
    for (const [id, o] of acc.originals) if (page.objects.has(id)) page.objects.set(id, { ...o, props: moved(o.props, acc.dx, acc.dy) });
    this.draw(pageId, 'static');
    this.cancel(acc.timer);
    acc.timer = this.later(() => this.flushNudge(), NUDGE_IDLE_MS);
  }

  override flushNudge(): void {
    const acc = this.nudgeAcc;
    if (!acc) return;
    this.nudgeAcc = null;
    this.cancel(acc.timer);
    const page = this.rec(acc.pageId)?.state;
    if (!page) return;
    for (const [id, o] of acc.originals) if (page.objects.has(id)) page.objects.set(id, o);
    if (acc.dx === 0 && acc.dy === 0) return this.draw(acc.pageId, 'static');
    const ids = acc.ids.filter((id) => page.objects.has(id));
    if (ids.length === 1) {
      const o = acc.originals.get(ids[0] as string) as BObject;
      const after = moved(o.props, acc.dx, acc.dy);
      if (this.edit(acc.pageId, ops.setProps(acc.pageId, o.id, after)) !== null) {
        this.pushUndo({ kind: 'props', pageId: acc.pageId, id: o.id, before: o.props, after });
      }
      return;
    }
    this.transformIds(acc.pageId, ids, xfTranslate(acc.dx, acc.dy));
  }

  /** The end of a drag of the selection or its handles, as an integer transform. */
  transformSelection(t: IntTransform): void {
    this.flushNudge();
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const ids = this.movable(page).map((o) => o.id);
    if (ids.length === 0 || (t.a === 1e6 && t.b === 0 && t.c === 0 && t.d === 1e6 && t.e === 0 && t.f === 0 && t.rotation === 0 && t.scale === 1e6)) return;
    if (ids.length === 1) {
      const o = page.objects.get(ids[0] as string) as BObject;
      const after = transformObject(o, t);
      if (after === null) return;
      if (this.edit(pageId, ops.setProps(pageId, o.id, after.props)) !== null) {
        this.pushUndo({ kind: 'props', pageId, id: o.id, before: o.props, after: after.props });
      }
      return;
    }
    this.transformIds(pageId, ids, t);
  }

  /** A transform of several objects: chunks of 300, each applied like the server does, one undo entry. */
  protected transformIds(pageId: string, ids: readonly string[], t: IntTransform): void {
    const sent: string[] = [];
    for (const chunk of chunks(ids, XF_MAX_IDS)) {
      if (this.edit(pageId, ops.transformObjects(pageId, chunk, t)) !== null) sent.push(...chunk);
    }
    if (sent.length > 0) this.pushUndo({ kind: 'xform', pageId, ids: sent, t });
  }

  reorderSelection(where: 'front' | 'back'): void {
    this.flushNudge();
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const objs = this.movable(page).sort(byZ);
    if (objs.length === 0) return;
    const keys = where === 'front' ? keysToFront(page, objs.length, this.now) : keysToBack(page, objs.length, this.now);
    const items: UndoEntry[] = [];
    objs.forEach((o, i) => {
      const zKey = keys[i] as string;
      if (this.edit(pageId, ops.reorder(pageId, o.id, zKey)) !== null) items.push({ kind: 'z', pageId, id: o.id, before: o.zKey, after: zKey });
    });
    this.pushUndo(this.entryOf(pageId, items));
  }

  toggleLockSelection(): void {
    if (!this.viewer.isTeacher || this.kind !== 'board') return;
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const sel = this.get().selection.flatMap((id) => page.objects.get(id) ?? []);
    if (sel.length === 0) return;
    const pin = !sel.every((o) => o.props.locked);
    const items: UndoEntry[] = [];
    for (const o of sel) {
      const after = { ...o.props, locked: pin };
      if (this.edit(pageId, ops.setProps(pageId, o.id, after)) !== null) items.push({ kind: 'props', pageId, id: o.id, before: o.props, after });
    }
    this.pushUndo(this.entryOf(pageId, items));
    if (pin) this.notice('bPinned', 'info');
  }

  override restyleSelection(patch: { color?: string; size?: number; dashed?: boolean; fontSize?: number; bold?: boolean; italic?: boolean }): void {
    const pageId = this.writable();
    if (pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const items: UndoEntry[] = [];
    for (const id of this.get().selection) {
      const o = page.objects.get(id);
      if (!o || o.type === ObjectType.IMAGE || !this.mayTouch(id)) continue;
      const after: BProps = { ...o.props };
      if (o.type === ObjectType.TEXT) {
        if (patch.color !== undefined) after.color = patch.color;
        if (patch.fontSize !== undefined) after.fontSize = patch.fontSize;
        if (patch.bold !== undefined) patch.bold ? (after.bold = true) : delete after.bold;
        if (patch.italic !== undefined) patch.italic ? (after.italic = true) : delete after.italic;
        if (after.runs) after.runs = after.runs.map((r) => ({ ...r, ...(patch.color !== undefined ? { color: patch.color } : {}), ...(patch.fontSize !== undefined ? { fontSize: patch.fontSize } : {}) }));
      } else {
        if (patch.color !== undefined) after.color = patch.color;
        if (patch.size !== undefined && o.type !== ObjectType.HIGHLIGHT) after.size = patch.size;
        if (patch.dashed !== undefined && [ObjectType.LINE, ObjectType.ARROW, ObjectType.RECT, ObjectType.ELLIPSE, ObjectType.POLYGON].includes(o.type)) after.dashed = patch.dashed;
      }
      if (JSON.stringify(after) === JSON.stringify(o.props)) continue;
      if (this.edit(pageId, ops.setProps(pageId, id, after)) !== null) items.push({ kind: 'props', pageId, id, before: o.props, after });
    }
    this.pushUndo(this.entryOf(pageId, items));
  }

  /** Keeps a copy of the selection; the marker text goes to the system clipboard. */
  copySelection(): string | null {
    const objs = this.selectedObjects();
    const pageId = this.get().viewPageId;
    if (objs.length === 0) return null;
    const marker = `norvanta-board:${this.newId()}`;
    clipboard = { marker, boardId: this.get().boardId, pageId, objects: objs, pastes: 0 };
    return marker;
  }

  cutSelection(): string | null {
    const marker = this.copySelection();
    if (marker !== null) this.deleteSelected();
    return marker;
  }

  pasteClip(offset?: number): void {
    const clip = clipboard;
    const pageId = this.writable();
    if (!clip || pageId === null) return;
    const page = this.rec(pageId)?.state as PageState;
    const sameBoard = clip.boardId === this.get().boardId;
    let objs = clip.objects;
    if (!sameBoard && objs.some((o) => o.type === ObjectType.IMAGE)) {
      objs = objs.filter((o) => o.type !== ObjectType.IMAGE);
      this.notice('bPasteImgOther', 'info');
    }
    if (objs.length === 0) return;
    const same = sameBoard && clip.pageId === pageId;
    if (same || offset !== undefined) clip.pastes += 1;
    const want = offset ?? pasteOffset(same, clip.pastes);
    const shift = clampShift(frameOf(objs), want, want);
    const groups = new Map<string, string>();
    const keys = keysToFront(page, objs.length, this.now);
    const items: UndoEntry[] = [];
    const ids: string[] = [];
    [...objs].sort(byZ).forEach((o, i) => {
      let groupId = '';
      if (o.groupId !== '') {
        groupId = groups.get(o.groupId) ?? this.newId();
        groups.set(o.groupId, groupId);
      }
      const props = moved(o.props, shift.dx, shift.dy);
      delete props.locked;
      const clone: BObject = { ...o, id: this.newId(), groupId, zKey: keys[i] as string, props };
      if (this.edit(pageId, ops.addObject(pageId, clone)) !== null) {
        items.push({ kind: 'add', pageId, obj: clone });
        ids.push(clone.id);
      }
    });
    this.pushUndo(this.entryOf(pageId, items));
    this.set({ selection: ids, selectedId: ids[0] ?? null, tool: 'select' });
  }

  duplicateSelection(): void {
    if (this.copySelection() === null) return;
    this.pasteClip(16);
  }
}

/** The axis-aligned frame around objects. */
function frameOf(objs: readonly BObject[]): { x: number; y: number; w: number; h: number } {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const o of objs) {
    const b = bounds(o);
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.w);
    y1 = Math.max(y1, b.y + b.h);
  }
  if (x0 === Infinity) return { x: 0, y: 0, w: 0, h: 0 };
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

