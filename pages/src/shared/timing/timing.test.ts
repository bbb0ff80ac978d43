import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { deadlineText, withDeadline } from "./deadline";
import { probeLoop } from "./probeLoop";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const windowless = {
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms) as unknown as number,
  clearTimeout: (id: number) => clearTimeout(id),
};

describe("withDeadline", () => {
  test("a request that never answers rejects at its deadline; an answer in time passes", async () => {
    const never = withDeadline(new Promise(() => {}), 4000, "check_update");
    const caught = never.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(3999);
    const early = await Promise.race([caught, Promise.resolve("pending")]);
    expect(early).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(await caught).toBe(deadlineText("check_update", 4000));
    expect(deadlineText("check_update", 4000)).toBe("check_update: no answer within 4 s");
    await expect(withDeadline(Promise.resolve(7), 10, "x")).resolves.toBe(7);
    await expect(withDeadline(Promise.reject("boom"), 10, "x")).rejects.toBe("boom");
  });
});

describe("probeLoop", () => {
  test("probes at once and then every interval after each probe has ended, never two at once", async () => {
    let running = 0;
    let most = 0;
    const ends: Array<() => void> = [];
    const probe = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          running++;
          most = Math.max(most, running);
          ends.push(() => {
            running--;
            resolve();
          });
        }),
    );
    const loop = probeLoop(probe, 45_000, windowless);
    loop.restart();
    expect(probe).toHaveBeenCalledTimes(1);
    // A slow probe: nothing new starts while it runs, whatever the time.
    await vi.advanceTimersByTimeAsync(120_000);
    expect(probe).toHaveBeenCalledTimes(1);
    // A restart (a channel switch) while it runs waits for its end, then probes at once.
    loop.restart();
    expect(probe).toHaveBeenCalledTimes(1);
    ends.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(probe).toHaveBeenCalledTimes(2);
    ends.shift()!();
    await vi.advanceTimersByTimeAsync(44_999);
    expect(probe).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(probe).toHaveBeenCalledTimes(3);
    ends.shift()!();
    loop.stop();
    await vi.advanceTimersByTimeAsync(200_000);
    expect(probe).toHaveBeenCalledTimes(3);
    expect(most).toBe(1);
  });

  test("a failing probe keeps the loop going", async () => {
    const probe = vi.fn(() => Promise.reject(new Error("offline")));
    const loop = probeLoop(probe, 30_000, windowless);
    loop.restart();
    await vi.advanceTimersByTimeAsync(30_000);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(probe).toHaveBeenCalledTimes(3);
    loop.stop();
  });
});
