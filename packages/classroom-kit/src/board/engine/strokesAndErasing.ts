/**
 * Tools and style, pen strokes and shapes committed on pen-up, and erasing by area or by object.
 */
import { hits } from '../model/geometry';
import { ops } from '../model/opBuilders';
import { SHAPE_TYPE, type ShapeKind } from '../model/shapes';
import { polygonOf } from '../model/polygons';
import { nextZKey } from '../model/zOrder';
import type { BObject, BProps, PageState, Tool } from '../model/types';
import type { UndoEntry } from '../undo';
import { ObjectType, type Op } from '../wire';
import { ERASE_FLUSH_MS, ERASER_PX, MIN_DRAG_UNITS } from './constants';
import { cutStroke, eraseByCircle } from './strokeCuts';
import type { EngineState, EraseResult } from './types';
import { OwnOps } from './ownOps';
import type { Drawing } from './engineCore';

export abstract class StrokesAndErasing extends OwnOps {
  // ==== tools and style ==========================================================================

  setTool(tool: Tool): void {
    if (this.typing) this.finishText();
    if (this.erasing) this.endErase();
    this.set({ tool, ...(tool !== 'select' ? { selection: [], selectedId: null } : {}) });
  }

  setShape(shape: ShapeKind): void {
    this.set({ shape, shapePicked: true, tool: 'shape' });
  }

  setColor(ink: string): void {
    const st = this.get();
    if (st.tool === 'highlight') return this.set({ hlColor: ink });
    if (ink === 'yellow') return;
    if (st.tool === 'select' && st.selection.length > 0) this.restyleSelection({ color: ink });
    this.set({ color: ink });
  }

  setSize(size: number): void {
    const st = this.get();
    if (st.tool === 'select' && st.selection.length > 0) this.restyleSelection({ size });
    this.set({ size });
  }

  setDashed(on: boolean): void {
    const st = this.get();
    if (st.tool === 'select' && st.selection.length > 0) this.restyleSelection({ dashed: on });
    this.set({ dashed: on });
  }

  setVisible(visible: EngineState['visible']): void {
    this.set({ visible });
  }

  // ==== strokes and shapes =======================================================================

  /** Pen-down. False when the board cannot take a stroke now. */
  beginStroke(x: number, y: number): boolean {
    const pageId = this.writable();
    const tool = this.get().tool;
    if (pageId === null || !['pen', 'highlight', 'shape'].includes(tool)) return false;
    if (!this.queueOk()) return false;
    this.drawing = { pageId, tool, baseSeq: this.sync.getState().lastSeq, id: this.newId(), points: [x, y] };
    return true;
  }

  moveStroke(x: number, y: number): void {
    if (!this.drawing) return;
    if (this.drawing.tool === 'shape') this.drawing.points.splice(2, 2, x, y);
    else this.drawing.points.push(x, y);
    this.draw(this.drawing.pageId, 'live');
  }

  /** Commits the stroke in progress, if any; true when there was one. */
  finishStroke(): boolean {
    if (!this.drawing) return false;
    this.endStroke();
    return true;
  }

  override abortStroke(): void {
    if (!this.drawing) return;
    const pageId = this.drawing.pageId;
    this.drawing = null;
    this.draw(pageId, 'live');
  }

  /** Pen-up: the stroke or shape becomes objects on the page where it began. */
  override endStroke(): void {
    const d = this.drawing;
    if (!d) return;
    this.drawing = null;
    const page = this.rec(d.pageId)?.state;
    if (!page) return;
    const st = this.get();
    if (d.tool === 'shape') return this.commitShape(d, page, st);
    const type = d.tool === 'highlight' ? ObjectType.HIGHLIGHT : ObjectType.STROKE;
    const color = d.tool === 'highlight' ? (st.hlColor ?? st.color) : st.color;
    if (d.tool === 'highlight' && Math.hypot((d.points[d.points.length - 2] ?? 0) - (d.points[0] ?? 0), (d.points[d.points.length - 1] ?? 0) - (d.points[1] ?? 0)) < MIN_DRAG_UNITS && d.points.length <= 4) return;
    const pieces = cutStroke(d.points);
    const groupId = pieces.length > 1 ? d.id : '';
    const items: UndoEntry[] = [];
    pieces.forEach((points, i) => {
      const o: BObject = {
        id: i === 0 ? d.id : this.newId(),
        type,
        groupId,
        zKey: nextZKey(page, this.now),
        props: { color, size: st.size, points },
      };
      if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) !== null) items.push({ kind: 'add', pageId: d.pageId, obj: o });
    });
    this.pushUndo(items.length === 1 ? (items[0] as UndoEntry) : items.length > 1 ? { kind: 'batch', pageId: d.pageId, items } : null);
  }

  protected commitShape(d: Drawing, page: PageState, st: EngineState): void {
    const [x0 = 0, y0 = 0, x1 = x0, y1 = y0] = d.points;
    if (Math.hypot(x1 - x0, y1 - y0) < MIN_DRAG_UNITS) return;
    const type = SHAPE_TYPE[st.shape];
    const box = { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
    const props: BProps = { color: st.color, size: st.size, points: [], ...(st.dashed ? { dashed: true } : {}) };
    if (type === ObjectType.LINE || type === ObjectType.ARROW) props.points = [x0, y0, x1, y1];
    else if (type === ObjectType.POLYGON) props.points = polygonOf(st.shape as Parameters<typeof polygonOf>[0], box, st.sides);
    else props.box = box;
    const o: BObject = { id: d.id, type, groupId: '', zKey: nextZKey(page, this.now), props };
    if (this.edit(d.pageId, ops.addObject(d.pageId, o), d.baseSeq) === null) return;
    this.pushUndo({ kind: 'add', pageId: d.pageId, obj: o });
    if (d.pageId === st.viewPageId) this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
  }

  // ==== erasing ==================================================================================

  /** One eraser position: ink is cut by area (sent in batches), other objects go whole. */
  eraseAt(x: number, y: number, radius = ERASER_PX): EraseResult {
    const pageId = this.writable();
    if (pageId === null) return 'none';
    const page = this.rec(pageId)?.state as PageState;
    let result: EraseResult = 'none';
    for (const o of [...page.objects.values()]) {
      if (o.props.locked) continue;
      const ink = o.type === ObjectType.STROKE || o.type === ObjectType.HIGHLIGHT;
      if (!ink) {
        if (!hits(o, x, y, radius)) continue;
        if (!this.mayTouch(o.id)) {
          result = result === 'erased' ? result : 'notYours';
          continue;
        }
        const before = o;
        if (this.edit(pageId, ops.delete(pageId, o.id)) !== null) {
          this.pushUndo({ kind: 'del', pageId, obj: before });
          result = 'erased';
        }
        continue;
      }
      const runs = eraseByCircle(o.props.points, x, y, radius);
      if (runs === null) continue;
      if (!this.mayTouch(o.id)) {
        result = result === 'erased' ? result : 'notYours';
        continue;
      }
      this.cutInk(pageId, page, o, runs);
      result = 'erased';
    }
    return result;
  }

  protected cutInk(pageId: string, page: PageState, o: BObject, runs: number[][]): void {
    let e = this.erasing;
    if (!e || e.pageId !== pageId) {
      if (e) this.endErase();
      e = { pageId, roots: new Set(), pieces: new Map(), dels: [], adds: [], items: [], timer: null };
      this.erasing = e;
    }
    const owner = this.owners.get(o.id);
    page.objects.delete(o.id);
    const pending = e.adds.findIndex((a) => a.id === o.id);
    if (pending >= 0) e.adds.splice(pending, 1); // cut again before it went out
    else e.dels.push(o);
    for (const points of runs) {
      const piece: BObject = { ...o, id: this.newId(), groupId: o.groupId !== '' ? o.groupId : o.id, props: { ...o.props, points } };
      page.objects.set(piece.id, piece);
      if (owner !== undefined) this.owners.set(piece.id, owner);
      e.adds.push(piece);
    }
    this.draw(pageId, 'static');
    if (e.timer === null) e.timer = this.later(() => this.flushErase(), ERASE_FLUSH_MS);
  }

  protected flushErase(): void {
    const e = this.erasing;
    if (!e) return;
    this.cancel(e.timer);
    e.timer = null;
    const page = this.rec(e.pageId)?.state;
    if (!page) return;
    for (const o of e.dels) {
      // A piece of this drag sent before and cut now: its echo must not bring it back.
      if (e.pieces.has(o.id)) this.cutSet.add(o.id);
      else e.roots.add(o.id);
      this.sendPrepared(e.pageId, ops.delete(e.pageId, o.id), () => this.putBack(page, o));
      e.items.push({ kind: 'del', pageId: e.pageId, obj: o });
    }
    for (const piece of e.adds) {
      const owner = this.owners.get(piece.id);
      const staffFor = this.viewer.isTeacher && owner !== undefined && owner !== this.viewer.id ? owner : undefined;
      e.pieces.set(piece.id, piece);
      this.sendPrepared(e.pageId, ops.addObject(e.pageId, piece, staffFor), () => page.objects.delete(piece.id));
      e.items.push({ kind: 'add', pageId: e.pageId, obj: piece });
    }
    e.dels = [];
    e.adds = [];
  }

  /** Sends an op whose change is already on the page. */
  protected sendPrepared(pageId: string, op: Op, revert: () => void): void {
    if (!this.queueOk()) {
      revert();
      this.draw(pageId, 'static');
      return;
    }
    const opId = this.sync.send(op);
    this.reverts.set(opId, revert);
    this.thumbs.touch(pageId);
  }

  override endErase(): void {
    const e = this.erasing;
    if (!e) return;
    this.flushErase();
    this.erasing = null;
    if (e.items.length > 0) this.pushUndo(e.items.length === 1 ? (e.items[0] as UndoEntry) : { kind: 'batch', pageId: e.pageId, items: e.items });
  }
}
