import { describe, expect, it } from "vitest";
import { caption, frameableAddress } from "./address";

describe("frameableAddress", () => {
  it.each([
    ["https://example.com/map?x=1", "https://example.com/map?x=1"],
    ["http://127.0.0.1:8100/", "http://127.0.0.1:8100/"],
    ["HTTPS://Example.com", "https://example.com/"],
    ["javascript:alert(1)", null],
    ["  javascript:alert(1)", null],
    ["JaVaScRiPt:alert(1)", null],
    ["data:text/html,<script>1</script>", null],
    ["file:///etc/passwd", null],
    ["molvarin://localhost/index.html", null],
    ["about:blank", null],
    ["/relative/path", null],
    ["", null],
    [null, null],
  ])("%j frames %j", (raw, expected) => expect(frameableAddress(raw)).toBe(expected));
});

describe("caption", () => {
  it("uses ブラウザ when the title is absent or empty", () => {
    expect(caption(null, "https://a.test/")).toBe("ブラウザ - https://a.test/");
    expect(caption("", "https://a.test/")).toBe("ブラウザ - https://a.test/");
    expect(caption("マップ", "https://a.test/")).toBe("マップ - https://a.test/");
  });
});
