/**
 * Images of the board surface by address: decoded once, shared by every lookup, a redraw asked
 * for when one arrives. A failed load counts as gone (the file no longer exists).
 */
export type ImageState = HTMLImageElement | 'gone' | null;

export class ImageCache {
  private readonly byUrl = new Map<string, { img: HTMLImageElement; state: 'loading' | 'ready' | 'gone' }>();

  constructor(private readonly loaded: (url: string, img: HTMLImageElement | null) => void) {}

  get(url: string): ImageState {
    if (!url || typeof Image === 'undefined') return null;
    let e = this.byUrl.get(url);
    if (!e) {
      const img = new Image();
      img.decoding = 'async';
      const entry = { img, state: 'loading' as 'loading' | 'ready' | 'gone' };
      img.onload = () => {
        entry.state = 'ready';
        this.loaded(url, img);
      };
      img.onerror = () => {
        entry.state = 'gone';
        this.loaded(url, null);
      };
      img.src = url;
      this.byUrl.set(url, entry);
      e = entry;
    }
    return e.state === 'ready' ? e.img : e.state === 'gone' ? 'gone' : null;
  }

  clear(): void {
    for (const e of this.byUrl.values()) {
      e.img.onload = null;
      e.img.onerror = null;
    }
    this.byUrl.clear();
  }
}
