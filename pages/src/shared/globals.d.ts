// The compiled-in page addresses by page key, from the core's endpoint list (vite.config.ts).
declare const __MOLVARIN_ENDPOINTS__: { readonly [pageKey: string]: string | undefined };
