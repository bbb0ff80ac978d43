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
});
