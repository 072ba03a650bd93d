/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_APP_API_URL?: string;
  readonly VITE_BROWSER_GRAPHQL_URL?: string;
  readonly VITE_APP_WS_URL?: string;
  readonly VITE_BROWSER_WS_URL?: string;
  readonly VITE_BASE_DOMAIN?: string;
  readonly VITE_PUBLIC_DOMAIN?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
