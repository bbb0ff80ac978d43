// The machine the launcher runs on, as its web view reports it (the view runs on the same
// machine as the core): which build of the launcher's installer it can run, and how its
// file paths look.

export interface Platform {
  /** The update manifest's entry for this machine, or null where no build runs. */
  updateKey: "windows-x86_64" | "linux-x86_64" | null;
  /** How an example file path is written here. */
  pathFamily: "windows" | "unix";
}

/** From navigator.platform and the user agent ("Linux x86_64", "Win32" with "Win64; x64"). */
export function platformOf(platform: string, userAgent: string): Platform {
  const text = `${platform} ${userAgent}`;
  if (/Win/i.test(platform) || /Windows/i.test(userAgent)) {
    const x64 = /Win64|x64|WOW64|x86_64|amd64/i.test(text);
    return { updateKey: x64 ? "windows-x86_64" : null, pathFamily: "windows" };
  }
  if (/Linux/i.test(platform) && !/Android/i.test(userAgent)) {
    const x64 = /x86_64|amd64/i.test(text);
    return { updateKey: x64 ? "linux-x86_64" : null, pathFamily: "unix" };
  }
  return { updateKey: null, pathFamily: "unix" };
}

export function currentPlatform(): Platform {
  if (typeof navigator === "undefined") return { updateKey: null, pathFamily: "unix" };
  return platformOf(navigator.platform ?? "", navigator.userAgent ?? "");
}
