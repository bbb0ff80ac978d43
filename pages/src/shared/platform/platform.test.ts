import { describe, expect, test } from "vitest";
import { platformOf } from "./platform";

describe("platformOf", () => {
  test.each([
    [
      "Linux x86_64",
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
      "linux-x86_64",
      "unix",
    ],
    ["Linux aarch64", "Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/605.1.15", null, "unix"],
    [
      "Win32",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
      "windows-x86_64",
      "windows",
    ],
    ["Win32", "Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36", null, "windows"],
    ["MacIntel", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", null, "unix"],
    ["Linux armv8l", "Mozilla/5.0 (Linux; Android 14)", null, "unix"],
  ])("%s / %s", (platform, agent, key, family) => {
    expect(platformOf(platform, agent)).toEqual({ updateKey: key, pathFamily: family });
  });
});
