/**
 * How the kit opens an external link (a chat message's link, a linked material in the review).
 * The application installs an opener at start when its shell needs one; with none installed a
 * link click keeps the browser's default behaviour.
 */

export type ChatLinkOpener = (href: string) => void | Promise<void>;

let installed: ChatLinkOpener | undefined;

export function setChatLinkOpener(opener: ChatLinkOpener | undefined): void {
  installed = opener;
}

export function chatLinkOpener(): ChatLinkOpener | undefined {
  return installed;
}
