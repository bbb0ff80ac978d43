import { describe, expect, it } from "vitest";
import { NOTICE_SANDBOX, noticeDocument } from "./noticeDocument";
import { listedNotices } from "./noticeList";

describe("notice document", () => {
  it("never lets the frame run scripts or share our origin", () => {
    const tokens = NOTICE_SANDBOX.split(/\s+/);
    expect(tokens).not.toContain("allow-scripts");
    expect(tokens).not.toContain("allow-same-origin");
    expect(noticeDocument("<p>x</p>")).toContain("script-src 'none'");
  });
  it("puts the body in and opens links in a new window", () => {
    const doc = noticeDocument('<a href="https://example.org">x</a>');
    expect(doc).toContain('<body><a href="https://example.org">x</a></body>');
    expect(doc).toContain('<base target="_blank">');
    expect(noticeDocument(undefined)).toContain("<body></body>");
  });
});

describe("notice list", () => {
  const notices = [
    { id: "1", title: "Maintenance", date: "2026-01-02" },
    { id: "2", title: "Event start", date: "2026-01-05" },
    { id: "3", title: "maintenance done", date: "2026-01-03" },
  ];
  it("filters titles case-sensitively and sorts by date", () => {
    expect(listedNotices(notices, "Maint", true).map((n) => n.id)).toEqual(["1"]);
    expect(listedNotices(notices, "", true).map((n) => n.id)).toEqual(["2", "3", "1"]);
    expect(listedNotices(notices, "", false).map((n) => n.id)).toEqual(["1", "3", "2"]);
  });
});
