// The one module through which pages reach the core. Whether the page runs inside
// the launcher is decided once, when this module loads.
import { errorText } from "../core-errors/coreErrors";
import { resolveEndpoints, type Endpoints } from "./endpoints";
import { describe, type Check } from "./checks";
import type { CoreEvent, CoreEventName } from "./events";
import type { MolvarinBridge, MolvarinEvent, UnlistenFn } from "./molvarin";

const bridge: MolvarinBridge | undefined =
  typeof window !== "undefined" ? window.molvarin : undefined;

export const endpoints: Endpoints = resolveEndpoints(bridge?.endpoints);

/**
 * Calls a command inside the launcher, or answers with the mock outside it.
 * The value is passed on unchanged when it has the expected shape.
 */
export async function invoke<T>(
  cmd: string,
  args: Record<string, unknown> | undefined,
  check: Check<T>,
  mock: () => T,
): Promise<T> {
  if (!bridge) return mock();
  let value: unknown;
  try {
    value = await bridge.invoke(cmd, args ?? {});
  } catch (reason) {
    throw errorText(reason);
  }
  if (!check(value)) throw `Unexpected reply to ${cmd}: ${describe(value)}`;
  return value;
}

/** Subscribes to a core event; resolves to the function that ends the subscription. */
export async function listen<E extends CoreEventName>(
  event: E,
  handler: (event: Extract<CoreEvent, { event: E }>) => void,
): Promise<UnlistenFn> {
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (event: MolvarinEvent) => void);
}

/** Opens an address with the system's default handler (a new tab outside the launcher). */
export function openExternal(url: string): void {
  if (bridge) {
    void Promise.resolve(bridge.openExternal(url)).catch((e) =>
      console.error("openExternal failed:", e),
    );
    return;
  }
  window.open(url, "_blank", "noopener");
}
