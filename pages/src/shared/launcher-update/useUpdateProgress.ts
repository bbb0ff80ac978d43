import { useEffect } from "react";
import { listen } from "../bridge/bridge";
import { isObject } from "../bridge/checks";

export const LAUNCHER_UPDATE_PROGRESS_EVENT = "launcher-update-progress";

/** While active, hands the progress of each "downloading" event to onProgress. */
export function useUpdateProgress(active: boolean, onProgress: (percent: number) => void): void {
  useEffect(() => {
    if (!active) return;
    let unlisten: (() => void) | null = null;
    let ended = false;
    listen(LAUNCHER_UPDATE_PROGRESS_EVENT, ({ payload }) => {
      if (ended || !isObject(payload) || payload.status !== "downloading") return;
      if (typeof payload.progress === "number" && Number.isFinite(payload.progress))
        onProgress(payload.progress);
    })
      .then((fn) => (ended ? fn() : (unlisten = fn)))
      .catch((e) => console.error("Failed to listen for launcher update progress:", e));
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [active, onProgress]);
}
