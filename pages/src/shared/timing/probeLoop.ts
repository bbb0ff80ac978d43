// A probe repeated at an interval, never two at once: the next one is planned only when
// the previous one has settled, and a restart while one runs waits for it to end.

export interface ProbeLoop {
  /** Probe now (or as soon as the running probe ends), then every interval. */
  restart(): void;
  stop(): void;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

const windowTimers: Timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (id) => window.clearTimeout(id),
};

export function probeLoop(
  probe: () => Promise<unknown>,
  intervalMs: number,
  timers: Timers = windowTimers,
): ProbeLoop {
  let running = false;
  let again = false;
  let stopped = false;
  let timer: number | null = null;

  const plan = (ms: number) => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(run, ms);
  };
  function run() {
    timer = null;
    if (stopped) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    void probe()
      .catch(() => {})
      .finally(() => {
        running = false;
        if (stopped) return;
        const now = again;
        again = false;
        if (now) run();
        else plan(intervalMs);
      });
  }
  return {
    restart() {
      stopped = false;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      run();
    },
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
