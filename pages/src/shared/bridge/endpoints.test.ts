import { describe, expect, it } from "vitest";
import { defaultEndpoints, resolveEndpoints } from "./endpoints";

describe("resolveEndpoints", () => {
  it("takes the launcher's addresses and falls back to the defaults", () => {
    const e = resolveEndpoints({ storage: "http://127.0.0.1:5000/", webApp: "" });
    expect(e.storage).toBe("http://127.0.0.1:5000");
    expect(e.webApp).toBe(defaultEndpoints.webApp);
    expect(e.community).toBe(defaultEndpoints.community);
  });

  it("uses the compiled-in defaults without a bridge", () => {
    expect(resolveEndpoints(undefined)).toEqual(defaultEndpoints);
    expect(defaultEndpoints.storage).toMatch(/^https?:\/\/[^/]+$/);
  });

  it("hands over the game servers, maps, heads and links the window gives", () => {
    const e = resolveEndpoints({
      defaultServer: " 127.0.0.1:25565 ",
      map: "http://127.0.0.1:5001/map/main/",
      video: "http://v",
    });
    expect(e.defaultServer).toBe("127.0.0.1:25565");
    expect(e.map).toBe("http://127.0.0.1:5001/map/main");
    expect(e.video).toBe("http://v");
    expect(e.betaServer).toBe("test.molvarin.net");
    expect(defaultEndpoints.defaultServer).toBe("play.molvarin.net");
    expect(defaultEndpoints.avatar).toBe("https://mc-heads.net");
  });
});
