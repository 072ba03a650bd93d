import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import type { AppKey } from './appTable';
import { APP_NAMESPACE, initI18n } from './i18n';

/** Values filled into a text's `{{name}}` placeholders. */
export type TextVars = Readonly<Record<string, string | number>>;

/** A text of the application table. */
export type AppT = (key: AppKey, vars?: TextVars) => string;

/**
 * The application table's text function outside React (pure rules that word things take it as
 * a parameter). This client's audience is adults: plain keys, never a `_student` variant.
 */
export function appT(): AppT {
  const i18n = initI18n();
  const t = i18n.getFixedT(i18n.language, APP_NAMESPACE);
  return (key, vars) => String(t(key, vars));
}

/** The application table's text function for a screen. */
export function useT(): AppT {
  const { t } = useTranslation(APP_NAMESPACE);
  return useCallback<AppT>((key, vars) => String(t(key, vars)), [t]);
}
