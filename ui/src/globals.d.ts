// Set at build time (vite.config.ts): whether the development samples are part of the script.
declare const __PAGE_SAMPLES__: boolean
