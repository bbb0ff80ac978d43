import { loadConfig, parseConfig, type LauncherConfig } from "../config/config";

/** Sets the root's zoom from the settings text; a falsy or missing ui_scale leaves 1. */
export function applyZoomFromConfig(text: string, root: HTMLElement): void {
  let config: LauncherConfig;
  try {
    config = parseConfig(text);
  } catch (e) {
    console.error("Failed to load config for zoom application", e);
    return;
  }
  applyZoom(config, root);
}

function applyZoom(config: LauncherConfig, root: HTMLElement): void {
  const scale = config.ui_scale;
  if (scale) root.style.setProperty("zoom", String(scale));
}

let applied = false;

/** Runs once per document load: moving between pages keeps the root and its zoom. */
export async function applyStoredZoom(root: HTMLElement = document.documentElement): Promise<void> {
  if (applied) return;
  applied = true;
  let config: LauncherConfig;
  try {
    config = await loadConfig();
  } catch (e) {
    console.error("Failed to load config for zoom application", e);
    return;
  }
  applyZoom(config, root);
}
