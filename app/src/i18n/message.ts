import type { AppKey } from './appTable';
import type { AppT, TextVars } from './useT';

/** A text to show: a key of the application table, or a sentence the server wrote. */
export type Message =
  | { readonly key: AppKey; readonly vars?: TextVars }
  | { readonly text: string };

export const keyed = (key: AppKey, vars?: TextVars): Message =>
  vars === undefined ? { key } : { key, vars };

export function textOf(t: AppT, message: Message): string {
  return 'text' in message ? message.text : t(message.key, message.vars);
}
