import { describe, expect, it } from "vitest";
import { configText, withDefaults } from "./config";

describe("settings defaults", () => {
  it("fills only missing members and keeps stored nulls", () => {
    const c = withDefaults({ enable_auto_memory: null, ui_scale: 1.25 });
    expect(c).toMatchObject({
      enable_auto_memory: null,
      ui_scale: 1.25,
      auto_update: "enabled",
      game_resolution: "1920x1080",
    });
  });
  it.each([
    [{ modpack_channel: "beta" }, "stable"],
    [{ modpack_channel: "beta", web_linked: true }, "beta"],
    [{ modpack_channel: "event" }, "event"],
  ])("channel of %j is %s", (stored, ch) => {
    expect(withDefaults(stored).modpack_channel).toBe(ch);
  });
});

describe("saved text", () => {
  it("never carries the account copies", () => {
    const text = configText({
      install_path: "/g",
      access_token: "t",
      player_name: "n",
      player_uuid: "u",
      ui_scale: 2,
    });
    expect(JSON.parse(text)).toEqual({ install_path: "/g", ui_scale: 2 });
  });
});
