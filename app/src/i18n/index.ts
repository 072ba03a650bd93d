export { APP_TABLE, keysOf, type AppKey, type AppListKey } from './appTable';
export { APP_LANGUAGE, APP_NAMESPACE, initI18n } from './i18n';
export { appList, appT, useT, type AppT, type TextVars } from './useT';
export { keyed, textOf, type Message } from './message';
