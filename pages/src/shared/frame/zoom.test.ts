import { describe, expect, it, vi } from "vitest";
import { applyZoomFromConfig } from "./zoom";

function fakeRoot() {
  const props: Record<string, string> = {};
  return {
    props,
    el: {
      style: { setProperty: (k: string, v: string) => (props[k] = v) },
    } as unknown as HTMLElement,
  };
}

describe("applyZoomFromConfig", () => {
  it.each([
    ['{"ui_scale":1.25}', "1.25"],
    ['{"ui_scale":0}', undefined],
    ["{}", undefined],
    ['{"mock":true}', undefined],
    ["null", undefined],
  ])("%s gives zoom %s", (text, zoom) => {
    const { props, el } = fakeRoot();
    applyZoomFromConfig(text, el);
    expect(props.zoom).toBe(zoom);
  });

  it("writes the parse failure to the console and leaves the zoom", () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { props, el } = fakeRoot();
    applyZoomFromConfig("{oops", el);
    expect(props.zoom).toBeUndefined();
    expect(err.mock.calls[0][0]).toBe("Failed to load config for zoom application");
    err.mockRestore();
  });
});
