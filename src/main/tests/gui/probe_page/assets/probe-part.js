// A later part of the probe page, imported on demand as the page imports its own later parts.
export const state = "loaded";
