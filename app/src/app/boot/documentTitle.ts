/**
 * The window's (or tab's) title: "Lớp học — Norvanta", or "Classroom — Norvanta" while the page
 * speaks English (the live room and the review set the document's `lang` per subject). A screen
 * may put its own title in front. The title follows every change of `lang`.
 */
import { useEffect } from 'react';

export const TITLE_SEPARATOR = ' — ';
const BRAND = 'Norvanta';
const BASE_TITLE = { vi: `Lớp học${TITLE_SEPARATOR}${BRAND}`, en: `Classroom${TITLE_SEPARATOR}${BRAND}` };

/** The title for the page language `lang` with an optional screen title in front. */
export function documentTitleOf(lang: string | null | undefined, screenTitle?: string | null): string {
  const base = (lang ?? '').toLowerCase().startsWith('en') ? BASE_TITLE.en : BASE_TITLE.vi;
  const screen = screenTitle?.trim();
  return screen ? `${screen}${TITLE_SEPARATOR}${base}` : base;
}

export interface DocumentTitle {
  /** Puts a screen's title in front until the returned function is called. */
  show(screenTitle: string): () => void;
  /** Follows the document's `lang`; returns the function that stops following. */
  follow(): () => void;
}

type ObserverClass = new (callback: () => void) => Pick<MutationObserver, 'observe' | 'disconnect'>;

export function createDocumentTitle(
  doc: Document,
  Observer: ObserverClass | undefined = globalThis.MutationObserver,
): DocumentTitle {
  // The most recent screen title wins; releasing it uncovers the one before.
  const shown: { readonly title: string }[] = [];
  const apply = (): void => {
    doc.title = documentTitleOf(doc.documentElement.lang, shown.at(-1)?.title ?? null);
  };
  return {
    show(title) {
      const entry = { title };
      shown.push(entry);
      apply();
      return () => {
        const at = shown.indexOf(entry);
        if (at < 0) return;
        shown.splice(at, 1);
        apply();
      };
    },
    follow() {
      apply();
      if (Observer === undefined) return () => undefined;
      const observer = new Observer(apply);
      observer.observe(doc.documentElement, { attributes: true, attributeFilter: ['lang'] });
      return () => observer.disconnect();
    },
  };
}

let pageTitle: DocumentTitle | null = null;

/** The page's title, made on first use. */
export function pageDocumentTitle(): DocumentTitle | null {
  if (typeof document === 'undefined') return null;
  pageTitle ??= createDocumentTitle(document);
  return pageTitle;
}

/** A screen's title in front of the page title while the screen is shown (null: none). */
export function useDocumentTitle(screenTitle: string | null): void {
  useEffect(() => {
    if (screenTitle === null) return undefined;
    return pageDocumentTitle()?.show(screenTitle);
  }, [screenTitle]);
}
