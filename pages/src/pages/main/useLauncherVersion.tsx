// The launcher version check of the main page and its update dialog.
import { useCallback, useState } from "react";
import { logFrontend } from "../../shared/api/api";
import { LauncherUpdateDialog } from "../../shared/launcher-update/LauncherUpdateDialog";
import { fetchAppVersion, type LauncherUpdateInfo } from "../../shared/launcher-update/manifest";
import { compareVersions, LAUNCHER_VERSION } from "../../shared/launcher-update/version";
import { errorText } from "../../shared/core-errors/coreErrors";

export function useLauncherVersion() {
  const [info, setInfo] = useState<LauncherUpdateInfo | null>(null);
  const [isOpen, setOpen] = useState(false);

  const check = useCallback(async (autoUpdate: string) => {
    try {
      const latest = await fetchAppVersion();
      if (latest && compareVersions(latest.latest_version, LAUNCHER_VERSION) > 0) {
        setInfo(latest);
        if (latest.mandatory || autoUpdate === "enabled") setOpen(true);
      }
    } catch (e) {
      logFrontend("Failed to check launcher update: " + errorText(e));
    }
  }, []);

  const dialog = info ? (
    <LauncherUpdateDialog open={isOpen} onClose={() => setOpen(false)} info={info} />
  ) : null;
  return { info, check, open: () => setOpen(true), dialog };
}
