/** What every drawing function of the board renderer is given. */
import type { Palette } from './palette';

export type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** An image by asset id: the image, 'gone' when its file no longer exists, none while loading. */
export type ImageLookup = (assetId: string) => CanvasImageSource | 'gone' | null | undefined;

export interface DrawContext {
  readonly ctx: Ctx2D;
  /** Canvas px per board unit at zoom 1. */
  readonly scale: number;
  readonly palette: Palette;
  readonly chalkPalette: Palette;
  /** The page is a chalkboard. */
  readonly chalk: boolean;
  readonly image: ImageLookup;
  /** "Đang tải ảnh…" and "Ảnh không còn", already translated. */
  readonly waitLabel: string;
  readonly goneLabel: string;
  readonly font: string;
  /** Thumbnail mode: pen strokes as plain polylines. */
  readonly thumb: boolean;
}

export const BOARD_FONT = '"Be Vietnam Pro", "Segoe UI", system-ui, sans-serif';
