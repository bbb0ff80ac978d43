// Drives the launch reducer: runs its effects, the launching text timer and the native poll.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkGameStatusNative, logFrontend } from "../../shared/api/api";
import {
  initialLaunch,
  launchReducer,
  launchingText,
  type LaunchEvent,
  type LaunchModel,
} from "./launchMachine";

export interface LaunchControl {
  model: LaunchModel;
  text: string;
  dispatch: (e: LaunchEvent) => void;
  startLaunch: () => void;
  timeoutRef: React.MutableRefObject<number>;
}

export function useLaunch(onError: (text: string) => void): LaunchControl {
  const [model, setModel] = useState<LaunchModel>(initialLaunch);
  const modelRef = useRef<LaunchModel>(initialLaunch);
  const watchdog = useRef<number | null>(null);
  const timeoutRef = useRef(60);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;
  const [tick, setTick] = useState(0);

  const dispatch = useCallback((e: LaunchEvent) => {
    const step = launchReducer(modelRef.current, e);
    modelRef.current = step.model;
    setModel(step.model);
    for (const eff of step.effects) {
      if (eff.type === "log") logFrontend(eff.message);
      else if (eff.type === "showError") onErrorRef.current(eff.text);
      else if (eff.type === "clearWatchdog" || eff.type === "startWatchdog") {
        if (watchdog.current !== null) window.clearTimeout(watchdog.current);
        watchdog.current = null;
        if (eff.type === "startWatchdog") {
          const timeoutSec = eff.ms / 1000;
          watchdog.current = window.setTimeout(() => {
            watchdog.current = null;
            dispatch({ type: "watchdog", timeoutSec });
          }, eff.ms);
        }
      }
    }
  }, []);

  const startLaunch = useCallback(() => {
    dispatch({ type: "start", now: Date.now(), timeoutSec: timeoutRef.current });
  }, [dispatch]);

  useEffect(() => {
    if (model.state !== "launching") {
      setTick(0);
      return;
    }
    const id = window.setInterval(() => setTick((t) => t + 1), 500);
    return () => window.clearInterval(id);
  }, [model.state]);

  useEffect(() => {
    let alive = true;
    const poll = () => {
      checkGameStatusNative()
        .then((s: { running?: boolean }) => {
          if (!alive) return;
          if (s?.running) dispatch({ type: "running", source: "native_poll", now: Date.now() });
          else dispatch({ type: "notRunning", source: "native_poll" });
        })
        .catch(() => {});
    };
    poll();
    const id = window.setInterval(poll, 1000);
    return () => {
      alive = false;
      window.clearInterval(id);
      if (watchdog.current !== null) window.clearTimeout(watchdog.current);
    };
  }, [dispatch]);

  return { model, text: launchingText(tick), dispatch, startLaunch, timeoutRef };
}
