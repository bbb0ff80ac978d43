declare const __MOLVARIN_STORAGE_URL__: string;
declare const __MOLVARIN_COMMUNITY_URL__: string;
declare const __MOLVARIN_WEBAPP_URL__: string;
