import { useEffect, useRef, useState } from "react";
import { getConfig, getSystemMemory, saveConfig } from "../../shared/api/api";
import { pageChannel, type Channel, type Settings } from "./rules";

/** The page's copy of the settings, its channel and the machine's memory, read once. */
export function usePageSettings() {
  const [settings, setSettingsState] = useState<Settings>({});
  const current = useRef<Settings>({});
  const setSettings = (s: Settings) => {
    current.current = s;
    setSettingsState(s);
  };
  const [channel, setChannel] = useState<Channel>("stable");
  const [systemMemory, setSystemMemory] = useState(0);

  useEffect(() => {
    let live = true;
    void Promise.allSettled([getConfig(), getSystemMemory()]).then(([config, memory]) => {
      if (!live) return;
      if (config.status === "fulfilled") {
        try {
          const parsed: unknown = JSON.parse(config.value);
          if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
            const s = { ...(parsed as Settings) };
            if (s.enable_auto_memory === undefined) s.enable_auto_memory = true;
            const ch = pageChannel(s);
            s.modpack_channel = ch;
            setSettings(s);
            setChannel(ch);
          }
        } catch (e) {
          console.error("Failed to parse config:", e);
        }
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
  function update(changes: Settings, save: boolean) {
    const next = { ...current.current, ...changes };
    setSettings(next);
    if (save)
      saveConfig(JSON.stringify(next)).catch((e) => console.error("Failed to save config:", e));
  }

  return { settings, channel, systemMemory, update };
}
