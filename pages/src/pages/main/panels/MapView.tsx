import { useEffect, useRef, useState } from "react";
import { checkWebUrlReachable, logFrontend } from "../../../shared/api/api";
import {
  MAP_WORLDS,
  errorNeedsSecondaryCheck,
  modeAfterChecks,
  modeAfterFrameError,
  worldUrl,
  type MapMode,
} from "../panelRules";

const reachable = (url: string) =>
  checkWebUrlReachable(url, 6000).then(
    (ok: unknown) => ok === true,
    () => false,
  );

export function MapView({ origin, secondary }: { origin: string; secondary: string }) {
  const [world, setWorld] = useState("main");
  const [mode, setMode] = useState<MapMode>("primary");
  const primary = worldUrl(origin, world);
  const current = useRef(primary);
  current.current = primary;

  useEffect(() => {
    let stale = false;
    void (async () => {
      const p = await reachable(primary);
      const s = p ? undefined : await reachable(secondary);
      if (stale || current.current !== primary) return;
      const d = modeAfterChecks(p, s);
      setMode(d.mode);
      if (d.log) logFrontend(d.log);
    })();
    return () => {
      stale = true;
    };
  }, [primary, secondary]);

  const onFrameError = async () => {
    const from = mode;
    const s = errorNeedsSecondaryCheck(from) ? await reachable(secondary) : undefined;
    if (current.current !== primary) return;
    const d = modeAfterFrameError(from, s);
    setMode(d.mode);
    if (d.log) logFrontend(d.log);
  };

  if (mode === "background_only")
    return <div className="map-view map-empty" data-testid="map-view" />;
  return (
    <div className="map-view" data-testid="map-view">
      <iframe
        className="map-frame"
        title={mode === "primary" ? "Dynmap" : "Dynmap Secondary"}
        src={mode === "primary" ? primary : secondary}
        referrerPolicy="no-referrer"
        onError={onFrameError}
      />
      {mode === "primary" && (
        <div className="map-worlds">
          {MAP_WORLDS.map((w) => (
            <button
              key={w.world}
              type="button"
              className={w.world === world ? "map-world selected" : "map-world"}
              onClick={() => setWorld(w.world)}
            >
              {w.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
