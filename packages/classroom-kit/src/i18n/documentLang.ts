import type { KitLng } from './languages';

/**
 * The document's `lang` while kit screens are shown. Each shown provider claims its language at
 * its nesting depth; the deepest claim wins (the innermost screen), and when the last claim goes
 * the value from before the first one comes back.
 */
interface Claim {
  readonly depth: number;
  readonly lng: KitLng;
}

const claims: Claim[] = [];
let before: string | null = null;

function apply(): void {
  const root = document.documentElement;
  let top: Claim | undefined;
  for (const claim of claims) if (top === undefined || claim.depth >= top.depth) top = claim;
  if (top !== undefined) root.setAttribute('lang', top.lng);
  else if (before === null) root.removeAttribute('lang');
  else root.setAttribute('lang', before);
}

/** Claims the document's `lang` for one provider; the returned function gives it back. */
export function claimDocumentLang(depth: number, lng: KitLng): () => void {
  if (claims.length === 0) before = document.documentElement.getAttribute('lang');
  const claim: Claim = { depth, lng };
  claims.push(claim);
  apply();
  return () => {
    const at = claims.indexOf(claim);
    if (at >= 0) claims.splice(at, 1);
    apply();
  };
}
