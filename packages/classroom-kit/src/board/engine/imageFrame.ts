/** Checks of an image before upload, its frame on the page, and the sentence of an upload error. */
import { BOARD_H, BOARD_W } from '../model/constants';
import type { Rect } from '../model/types';

export const IMAGE_MAX_BYTES = 10 * 1024 * 1024;
const IMAGE_TYPES = new Set(['image/png', 'image/jpeg']);
const IMAGE_MAX_W = 560;
const IMAGE_MIN_H = 20;

/** The notice that refuses a file before any upload, or null when it may go. */
export function imageFileProblem(type: string, bytes: number): 'bImgBadType' | 'bImgTooBig' | null {
  if (!IMAGE_TYPES.has(type)) return 'bImgBadType';
  if (bytes > IMAGE_MAX_BYTES) return 'bImgTooBig';
  return null;
}

/**
 * Frame of a new image: half the visible width (at most 560 units), height from its aspect (at
 * least 20); no taller than 80 % of the visible height; centred on `at` or the view, inside the page.
 */
export function imageFrame(width: number, height: number, visible: Rect, at?: { x: number; y: number }): Rect {
  const aspect = width > 0 && height > 0 ? height / width : 1;
  let w = Math.min(visible.w * 0.5, IMAGE_MAX_W);
  let h = Math.max(IMAGE_MIN_H, w * aspect);
  if (h > visible.h * 0.8) {
    h = visible.h * 0.8;
    w = h / aspect;
  }
  w = Math.min(w, BOARD_W);
  h = Math.min(h, BOARD_H);
  const cx = at?.x ?? visible.x + visible.w / 2;
  const cy = at?.y ?? visible.y + visible.h / 2;
  const x = Math.min(Math.max(0, cx - w / 2), BOARD_W - w);
  const y = Math.min(Math.max(0, cy - h / 2), BOARD_H - h);
  return { x, y, w, h };
}

/** The notice for an upload failure, from the server's message. */
export function uploadErrorKey(message: string): 'bImgFull' | 'bImgTooBig' | 'bImgBadType' | 'bImgErr' {
  const m = message.toLowerCase();
  if (/giới hạn|limit|đủ ảnh|quota/.test(m)) return 'bImgFull';
  if (m.includes('10 mb') || m.includes('10mb')) return 'bImgTooBig';
  if (m.includes('png') || m.includes('jpg') || m.includes('jpeg')) return 'bImgBadType';
  return 'bImgErr';
}
