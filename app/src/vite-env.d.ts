/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_APP_API_URL?: string;
  readonly VITE_BROWSER_GRAPHQL_URL?: string;
  readonly VITE_APP_WS_URL?: string;
  readonly VITE_BROWSER_WS_URL?: string;
  readonly VITE_BASE_DOMAIN?: string;
  readonly VITE_PUBLIC_DOMAIN?: string;
  /** The web-analytics measurement id (G-…); none loads no analytics. */
  readonly VITE_ANALYTICS_ID?: string;
  /** The students' web app, which takes over students' join links opened in a browser. */
  readonly VITE_STUDENT_WEB_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
