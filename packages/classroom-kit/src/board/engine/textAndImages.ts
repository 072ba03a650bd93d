/**
 * Text boxes as they become ops (the typing itself is the text editor's) and images inserted or
 * placed on a page.
 */
import { topAt } from '../model/geometry';
import { ops } from '../model/opBuilders';
import { nextZKey } from '../model/zOrder';
import type { BObject, BProps, PageState } from '../model/types';
import { ObjectType } from '../wire';
import { imageFileProblem, imageFrame, uploadErrorKey } from './imageFrame';
import type { Typing } from './engineCore';
import { SelectionEdits } from './selectionEdits';

export abstract class TextAndImages extends SelectionEdits {
  // ==== text (the typing itself is the text editor's) =============================================

  /** Starts typing: on an unpinned text box the viewer may touch, else a new box at the tap. */
  tapText(x: number, y: number): boolean {
    if (this.typing) this.finishText();
    const pageId = this.writable();
    if (pageId === null) return false;
    const page = this.rec(pageId)?.state as PageState;
    const hit = topAt(page, x, y, 4);
    if (hit && hit.type === ObjectType.TEXT && !hit.props.locked && this.mayTouch(hit.id)) {
      this.typing = { pageId, id: hit.id, isNew: false, before: hit, text: hit.props.text ?? '', anchor: [hit.props.points[0] ?? x, hit.props.points[1] ?? y] };
      return true;
    }
    const fontSize = this.get().fontSize;
    this.typing = { pageId, id: this.newId(), isNew: true, before: null, text: '', anchor: [x, y - fontSize / 2] };
    return true;
  }

  updateText(text: string): void {
    if (this.typing) this.typing.text = text;
  }

  /** Commits the box: added, changed, deleted when emptied, or nothing. */
  override finishText(): void {
    const t = this.typing;
    this.typing = null;
    if (!t) return;
    const page = this.rec(t.pageId)?.state;
    if (!page) return;
    const text = t.text.replace(/\r\n?/g, '\n').trim().slice(0, 2000);
    if (t.isNew) {
      if (text === '') return;
      const o: BObject = { id: t.id, type: ObjectType.TEXT, groupId: '', zKey: nextZKey(page, this.now), props: this.typedProps(t, text) };
      if (this.edit(t.pageId, ops.addObject(t.pageId, o)) !== null) this.pushUndo({ kind: 'add', pageId: t.pageId, obj: o });
      return;
    }
    const before = t.before as BObject;
    if (!page.objects.has(before.id)) return;
    if (text === '') {
      if (this.edit(t.pageId, ops.delete(t.pageId, before.id)) !== null) this.pushUndo({ kind: 'del', pageId: t.pageId, obj: before });
      return;
    }
    if (text === before.props.text) return this.draw(t.pageId, 'region', before);
    const after = this.typedProps(t, text);
    if (this.edit(t.pageId, ops.setProps(t.pageId, before.id, after)) !== null) {
      this.pushUndo({ kind: 'props', pageId: t.pageId, id: before.id, before: before.props, after });
    }
  }

  /** The props the box being typed has with `text`: a new box in the text tool's style, an edited one as stored. */
  protected typedProps(t: Typing, text: string): BProps {
    if (!t.isNew && t.before) {
      const after: BProps = { ...t.before.props, text };
      delete after.runs;
      return after;
    }
    const st = this.get();
    return { color: st.color, fontSize: st.fontSize, text, points: [...t.anchor], ...(st.bold ? { bold: true } : {}), ...(st.italic ? { italic: true } : {}) };
  }

  /**
   * Pasted plain text becomes one new text box near the centre of the view, in the text tool's
   * size; leaders get it selected. Formulas inside are the formula module's to recognise.
   */
  pasteText(text: string): boolean {
    const pageId = this.writable();
    if (pageId === null) return false;
    const clean = text.replace(/\r\n?/g, '\n').trim().slice(0, 2000);
    if (clean === '') return false;
    const page = this.rec(pageId)?.state as PageState;
    const st = this.get();
    const v = st.visible;
    const o: BObject = {
      id: this.newId(),
      type: ObjectType.TEXT,
      groupId: '',
      zKey: nextZKey(page, this.now),
      props: { color: st.color, fontSize: st.fontSize, text: clean, points: [Math.max(0, v.x + v.w / 2 - 200), Math.max(0, v.y + v.h / 2 - st.fontSize)] },
    };
    if (this.edit(pageId, ops.addObject(pageId, o)) === null) return false;
    this.pushUndo({ kind: 'add', pageId, obj: o });
    if (st.leads) this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
    return true;
  }

  // ==== images ===================================================================================

  /** Checks, uploads and adds an image; the frame follows the image's shape. */
  async insertImage(file: Blob, at?: { x: number; y: number }): Promise<boolean> {
    if (!this.get().leads || this.writable() === null || !this.opts.uploadImage) return false;
    const problem = imageFileProblem(file.type, file.size);
    if (problem) {
      this.notice(problem, 'warn');
      return false;
    }
    const local = typeof URL !== 'undefined' && typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null;
    const decoded = local !== null && this.opts.loadImage ? await this.opts.loadImage(local) : null;
    if (local !== null) URL.revokeObjectURL(local);
    if (decoded === null) {
      this.notice('bImgBroken', 'warn');
      return false;
    }
    this.set({ uploading: true });
    try {
      const up = await this.opts.uploadImage(file);
      const pageId = this.writable();
      if (pageId === null) return false;
      return this.addImage(pageId, up.assetId, imageFrame(decoded.width, decoded.height, this.get().visible, at));
    } catch (e) {
      this.notice(uploadErrorKey(e instanceof Error ? e.message : String(e)), 'warn');
      return false;
    } finally {
      this.set({ uploading: false });
    }
  }

  /** An image uploaded elsewhere: onto its page if still writable, else the page in view. */
  placeImage(pageId: string, image: { assetId: string; width: number; height: number }): boolean {
    // Only the page in view can be written on; the image lands there when its own page is gone.
    void pageId;
    const target = this.writable();
    if (target === null) return false;
    return this.addImage(target, image.assetId, imageFrame(image.width, image.height, this.get().visible));
  }

  protected addImage(pageId: string, assetId: string, box: { x: number; y: number; w: number; h: number }): boolean {
    const page = this.rec(pageId)?.state;
    if (!page) return false;
    const o: BObject = { id: this.newId(), type: ObjectType.IMAGE, groupId: '', zKey: nextZKey(page, this.now), props: { assetId, box, points: [] } };
    if (this.edit(pageId, ops.addObject(pageId, o)) === null) return false;
    this.pushUndo({ kind: 'add', pageId, obj: o });
    this.set({ tool: 'select', selection: [o.id], selectedId: o.id });
    return true;
  }
}
