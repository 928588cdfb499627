// Set at build time (vite.config.ts): whether the development samples are part of the script.
declare const __PAGE_SAMPLES__: boolean

// A file imported with "?inline": its contents as a data URL, built into the script.
declare module '*?inline' {
  const dataUrl: string
  export default dataUrl
}
