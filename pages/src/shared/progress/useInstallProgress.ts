import { useEffect, useState } from "react";
import { listen } from "../bridge/bridge";
import {
  INSTALL_PROGRESS_EVENT,
  parseInstallProgress,
  type InstallProgress,
} from "./installProgress";

/** The latest install progress while active; cleared when it stops. */
export function useInstallProgress(active: boolean): InstallProgress | null {
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  useEffect(() => {
    if (!active) {
      setProgress(null);
      return;
    }
    let unlisten: (() => void) | null = null;
    let ended = false;
    listen(INSTALL_PROGRESS_EVENT, (e) => {
      const p = parseInstallProgress(e.payload);
      if (p && !ended) setProgress(p);
    })
      .then((fn) => (ended ? fn() : (unlisten = fn)))
      .catch((e) => console.error("Failed to listen for install progress:", e));
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [active]);
  return progress;
}
