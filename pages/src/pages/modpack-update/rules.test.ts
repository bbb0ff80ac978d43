import { describe, expect, it } from "vitest";
import type { Channel } from "../../shared/config/config";
import { autoMemoryText, displayedInstallFolder, pageChannel } from "./rules";

describe("displayedInstallFolder", () => {
  it.each<[string, Channel, string]>([
    ["D:\\Games\\Pack", "stable", "D:\\Games\\Pack"],
    ["  D:\\Games\\Pack\\ ", "stable", "  D:\\Games\\Pack\\ "],
    ["D:\\Games\\Pack\\", "event", "D:\\Games\\Pack-event"],
    ["D:\\Games\\Pack", "beta", "D:\\Games\\Pack-beta"],
    ["E:", "beta", "E:\\main-beta"],
    ["E:\\", "event", "E:\\main-event"],
    ["e:/", "beta", "e:\\main-beta"],
    [
      "/home/p/.config/MolvarinLauncher/instances/main",
      "beta",
      "/home/p/.config/MolvarinLauncher/instances/main-beta",
    ],
    ["/home/p/games/pack//", "event", "/home/p/games/pack-event"],
    ["C:/Users/p/pack", "event", "C:/Users/p/pack-event"],
    ["pack", "beta", "pack-beta"],
    ["   ", "beta", ""],
    ["\\\\//", "event", ""],
    ["", "beta", ""],
    ["/", "beta", ""],
    ["a\\/", "beta", "a-beta"],
  ])("%j on %s shows %j", (path, channel, shown) => {
    expect(displayedInstallFolder(path, channel)).toBe(shown);
  });
});

describe("pageChannel", () => {
  it.each<[Record<string, unknown>, Channel]>([
    [{ modpack_channel: "beta", web_linked: true }, "beta"],
    [{ modpack_channel: "beta", web_linked: false }, "stable"],
    [{ modpack_channel: "beta", web_linked: "true" }, "stable"],
    [{ modpack_channel: "event" }, "event"],
    [{ modpack_channel: "stable" }, "stable"],
    [{ modpack_channel: "nightly" }, "stable"],
    [{}, "stable"],
  ])("%j gives %s", (settings, channel) => expect(pageChannel(settings)).toBe(channel));
});

describe("autoMemoryText", () => {
  it("shows whole GiB and half the MiB, both rounded down", () => {
    expect(autoMemoryText(17179869184)).toBe("システムメモリ (16GB) の50%を割り当てます: 8192 MB");
    expect(autoMemoryText(8 * 2 ** 30 - 3 * 2 ** 20)).toBe(
      "システムメモリ (7GB) の50%を割り当てます: 4094 MB",
    );
    expect(autoMemoryText(0)).toBe("システムメモリ (0GB) の50%を割り当てます: 0 MB");
  });
});
