import type { Message } from '../../i18n';

/** A banner of the sign-in screens. */
export interface Alert {
  readonly tone: 'error' | 'warning' | 'info';
  readonly title: Message;
  readonly text?: Message;
  /** Offers "Thử lại", which sends the same form again. */
  readonly retry?: boolean;
}
