import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import type { TextVars } from '@norvanta/classroom-kit';
import type { AppKey, AppListKey } from './appTable';
import { APP_NAMESPACE, initI18n } from './i18n';

export type { TextVars };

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

/** A list of texts of the application table (the weekday names). */
export function appList(key: AppListKey): readonly string[] {
  const i18n = initI18n();
  const list: unknown = i18n.t(key, { ns: APP_NAMESPACE, returnObjects: true });
  return Array.isArray(list) ? list.map(String) : [];
}

/** The application table's text function for a screen. */
export function useT(): AppT {
  const { t } = useTranslation(APP_NAMESPACE);
  return useCallback<AppT>((key, vars) => String(t(key, vars)), [t]);
}
