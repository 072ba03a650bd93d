/**
 * The viewer's undo history: entries pushed by edits, and undo and redo sent as ordinary edits.
 */
import { ops } from '../model/opBuilders';
import { fromProtoObject } from '../model/wireProps';
import { redo, undo, type UndoStep } from '../undo';
import { TextAndImages } from './textAndImages';

export abstract class UndoSteps extends TextAndImages {
  // ==== undo =====================================================================================


  undoOnce(): void {
    this.step('undo');
  }

  redoOnce(): void {
    this.step('redo');
  }

  protected step(dir: 'undo' | 'redo'): void {
    if (this.typing) this.finishText();
    if (this.erasing) this.endErase();
    this.flushNudge();
    const pageOf = (id: string) => this.rec(id)?.state ?? undefined;
    const r = dir === 'undo' ? undo(this.history, pageOf, this.newId) : redo(this.history, pageOf, this.newId);
    this.history = r.state;
    const entry = r.entry;
    if (entry) {
      const page = this.rec(entry.pageId)?.state;
      if (page && this.get().canWrite) for (const s of r.steps) this.sendStep(entry.pageId, s);
      if (entry.kind === 'clear') {
        const n = this.pagePosition(entry.pageId);
        if (dir === 'undo') {
          if (this.clearOffer?.entry === entry) {
            this.clearOffer = null;
            this.set({ lastClear: null });
          }
          this.notice('bRestoredPage', 'ok', { n });
        } else this.notice('bCleared', 'ok', { n });
      }
    }
    this.set({ selection: [], selectedId: null, canUndo: this.history.undo.length > 0, canRedo: this.history.redo.length > 0 });
  }

  /** One op of an undo or redo: applied and sent like any edit. */
  protected sendStep(pageId: string, s: UndoStep): void {
    let op = s.op;
    if (op.kind.case === 'addObject' && op.kind.value.object) {
      const owner = s.owner ?? (s.from !== undefined ? this.owners.get(s.from) : undefined);
      if (this.viewer.isTeacher && owner !== undefined && owner !== this.viewer.id) {
        op = ops.addObject(pageId, fromProtoObject(op.kind.value.object), owner);
      }
    }
    // Reverted like any edit, object by object: putting the whole page back would also take back
    // what others committed meanwhile.
    this.edit(pageId, op);
  }
}
