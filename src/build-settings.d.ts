// Filled in at build time from config/settings.json (see vite.config.ts).
declare const __API_BASE__: string;
declare const __APP_VERSION__: string | undefined;
declare const __SITE_ROOT__: string;
