// The document a notice body is shown in. The body is the community server's
// HTML: the frame that shows it is sandboxed (no scripts, no origin of ours),
// and this page adds a script ban of its own and opens links in a new window,
// which the launcher hands to the system's default browser.

const STYLE = `
body { background: #f9fafb; color: #1f2937; font-family: system-ui, -apple-system, "Segoe UI", sans-serif;
  margin: 0; padding: 1rem; font-size: 0.95rem; line-height: 1.6; }
::-webkit-scrollbar { width: 8px; height: 8px; }
::-webkit-scrollbar-track { background: #f3f4f6; }
::-webkit-scrollbar-thumb { background: #d1d5db; border-radius: 4px; }
::-webkit-scrollbar-thumb:hover { background: #9ca3af; }
img { max-width: 100%; height: auto; border-radius: 4px; }
a { color: #3b82f6; text-decoration: none; }
a:hover { text-decoration: underline; }
h1, h2, h3 { color: #111827; margin-top: 0; }
table { border-collapse: collapse; width: 100%; }
table, th, td { border: 1px solid #e5e7eb; }
th, td { padding: 0.5rem; }
`;

// The frame's sandbox: popups only, so links can leave; never scripts or our origin.
export const NOTICE_SANDBOX = "allow-popups allow-popups-to-escape-sandbox";

export function noticeDocument(bodyHtml: string | null | undefined): string {
  return (
    '<!DOCTYPE html><html lang="ja"><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="default-src * data: blob:; style-src * 'unsafe-inline'; script-src 'none'; object-src 'none'; form-action 'none'">` +
    '<meta name="referrer" content="no-referrer">' +
    '<base target="_blank">' +
    `<style>${STYLE}</style></head><body>${bodyHtml ?? ""}</body></html>`
  );
}
