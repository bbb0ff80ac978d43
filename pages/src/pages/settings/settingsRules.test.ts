import { describe, expect, it } from "vitest";
import { autoMemoryText, channelFolder, inFolder, linkView } from "./settingsRules";

describe("channel folder", () => {
  it.each([
    [undefined, "beta", ""],
    ["  ", "beta", ""],
    ["C:", "beta", "C:\\main-beta"],
    ["D:\\", "event", "D:\\main-event"],
    ["C:\\Games\\mv\\", "beta", "C:\\Games\\mv-beta"],
    ["/home/a/mv", "event", "/home/a/mv-event"],
    ["mv", "beta", "mv-beta"],
  ])("%s (%s) -> %s", (path, suffix, out) => {
    expect(channelFolder(path, suffix as "beta" | "event")).toBe(out);
  });
});

describe("account link view", () => {
  const linked = {
    web_linked: true,
    web_minecraft_linked_at: "t",
    web_minecraft_player_uuid: "AB-CD",
  };
  it.each([
    [linked, { player_uuid: "abcd" }, true, false],
    [linked, { player_uuid: "ffff" }, false, true],
    [linked, null, false, true],
    [{ web_linked: true }, { player_uuid: "abcd" }, false, false],
    [{ ...linked, web_linked: false }, { player_uuid: "abcd" }, false, false],
  ])("%j with %j: matching %s relink %s", (copy, account, matching, relink) => {
    const v = linkView(copy, account);
    expect([v.matching, v.relinkNeeded]).toEqual([matching, relink]);
  });
});

describe("memory text", () => {
  it("shows whole gigabytes and half in MiB", () => {
    expect(autoMemoryText(17179869184)).toBe("システムメモリ (16GB) の50%を割り当てます: 8192 MB");
  });
});

describe("the skin's file in a chosen folder", () => {
  it.each([
    ["/home/a/Pictures", "", "/home/a/Pictures/skin.png"],
    ["/home/a/Pictures/", "/tmp/steve.png", "/home/a/Pictures/steve.png"],
    ["C:\\Users\\a\\Pictures", "", "C:\\Users\\a\\Pictures\\skin.png"],
    ["C:\\Users\\a", "D:\\old\\alex.png", "C:\\Users\\a\\alex.png"],
  ])("%s + %s -> %s", (folder, path, out) => {
    expect(inFolder(folder, path)).toBe(out);
  });
});
