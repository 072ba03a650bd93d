/**
 * Page images of the engine: the page strip's thumbnails (when the schedule says a page is due,
 * drawn on a software canvas and encoded off the main path) and PNG exports of whole pages. A
 * page whose background image is not there yet waits for it; images are decoded once per address.
 */
import type { PageState } from '../model/types';
import { ObjectType } from '../wire';
import type { ImageLookup } from '../render/context';
import { readChalkPalette, readPalette, type Palette } from '../render/palette';
import { encodePng, paintPageImage, thumbnailAsync, thumbSize } from '../render/thumbnail';
import { Clearing } from './clearing';

type Decoded = CanvasImageSource | 'gone';

/** Decodes an image by address; none where the platform has no images (tests). */
async function decodeImage(url: string): Promise<Decoded | null> {
  if (typeof Image === 'undefined') return null;
  const img = new Image();
  img.decoding = 'async';
  img.crossOrigin = 'anonymous';
  img.src = url;
  try {
    await img.decode();
    return img;
  } catch {
    return 'gone';
  }
}

export abstract class PageImages extends Clearing {
  // ==== page images ===============================================================================

  private readonly decoded = new Map<string, Promise<Decoded | null>>();
  private palettes: { palette: Palette; chalk: Palette } | null = null;

  /** Address of an image object's file; empty when unknown. */
  imageUrl(assetId: string): string {
    return this.opts.assetUrl?.(assetId) ?? '';
  }

  /** Address of a page's background image (material and assigned pages); empty when none. */
  pageImageUrl(pageId: string): string {
    const known = this.bgUrls.get(pageId);
    if (known) return known;
    const bg = this.rec(pageId)?.state?.bg;
    return bg ? (this.opts.backgroundUrl?.(pageId, bg) ?? '') : '';
  }

  /** Draws a page's thumbnail into the page strip now. */
  protected async drawThumbnail(pageId: string): Promise<void> {
    const rec = this.rec(pageId);
    const page = rec?.state;
    if (!rec || !page || this.disposed) return;
    const images = await this.imagesOf(pageId, page);
    if (!images || this.disposed) {
      // The background is not there yet: the thumbnail waits for it.
      rec.info.thumbWait = true;
      return;
    }
    const { palette, chalk } = this.colours();
    const { w, h } = thumbSize(rec.info.ratio);
    const url = await thumbnailAsync(page, palette, images, w, h, chalk, null, rec.info.ratio);
    if (!url || this.disposed) return;
    rec.info.thumb = url;
    delete rec.info.thumbWait;
    this.publishPages();
  }

  /** A page as a PNG image `width` px wide (16:9); none when it is not loaded or cannot be drawn. */
  async exportPng(pageId: string, width = 1600): Promise<Blob | null> {
    const page = this.rec(pageId)?.state;
    if (!page) return null;
    const images = (await this.imagesOf(pageId, page)) ?? (() => null);
    const { palette, chalk } = this.colours();
    const painted = paintPageImage(page, palette, images, Math.round(width), Math.round((width * 9) / 16), chalk, null, false);
    if (!painted) return null;
    try {
      return await encodePng(painted.canvas);
    } finally {
      painted.release();
    }
  }

  private colours(): { palette: Palette; chalk: Palette } {
    if (!this.palettes) {
      const palette = readPalette();
      this.palettes = { palette, chalk: readChalkPalette(undefined, palette) };
    }
    return this.palettes;
  }

  private decode(url: string): Promise<Decoded | null> {
    let p = this.decoded.get(url);
    if (!p) {
      p = decodeImage(url);
      this.decoded.set(url, p);
    }
    return p;
  }

  /** Every image the page shows, decoded; none while its background image cannot be had yet. */
  private async imagesOf(pageId: string, page: PageState): Promise<ImageLookup | null> {
    const byKey = new Map<string, Decoded | null>();
    const wanted: [string, string][] = [];
    if (page.bg) wanted.push([page.bg, this.pageImageUrl(pageId)]);
    for (const o of page.objects.values()) if (o.type === ObjectType.IMAGE && o.props.assetId) wanted.push([o.props.assetId, this.imageUrl(o.props.assetId)]);
    await Promise.all(wanted.map(async ([key, url]) => byKey.set(key, url ? await this.decode(url) : null)));
    if (page.bg && typeof Image !== 'undefined' && !byKey.get(page.bg)) return null;
    return (id) => byKey.get(id) ?? null;
  }
}
