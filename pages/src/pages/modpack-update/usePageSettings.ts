import { useEffect, useRef, useState } from "react";
import { getSystemMemory } from "../../shared/api/api";
import {
  loadConfig,
  storeConfig,
  type Channel,
  type LauncherConfig,
} from "../../shared/config/config";
import { pageChannel } from "./rules";

/** The page's copy of the settings, its channel and the machine's memory, read once. */
export function usePageSettings() {
  const [settings, setSettingsState] = useState<LauncherConfig>({});
  const current = useRef<LauncherConfig>({});
  const setSettings = (s: LauncherConfig) => {
    current.current = s;
    setSettingsState(s);
  };
  const [channel, setChannel] = useState<Channel>("stable");
  const [systemMemory, setSystemMemory] = useState(0);

  useEffect(() => {
    let live = true;
    void Promise.allSettled([loadConfig(), getSystemMemory()]).then(([config, memory]) => {
      if (!live) return;
      if (config.status === "fulfilled") {
        const s = config.value;
        if (s.enable_auto_memory === undefined) s.enable_auto_memory = true;
        const ch = pageChannel(s);
        s.modpack_channel = ch;
        setSettings(s);
        setChannel(ch);
      } else {
        console.error("Failed to load config:", config.reason);
      }
      if (memory.status === "fulfilled") setSystemMemory(memory.value);
      else console.error("Failed to get system memory:", memory.reason);
    });
    return () => {
      live = false;
    };
  }, []);

  /** Changes the page's copy; with save, writes the whole object at once (failures ignored). */
  function update(changes: LauncherConfig, save: boolean) {
    const next = { ...current.current, ...changes };
    setSettings(next);
    if (save) storeConfig(next).catch((e) => console.error("Failed to save config:", e));
  }

  return { settings, channel, systemMemory, update };
}
