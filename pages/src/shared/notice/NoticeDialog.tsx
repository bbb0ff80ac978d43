import { useEffect, useState } from "react";
import { Dialog } from "../dialog/Dialog";
import { formatDateTime } from "../format/dateTime";
import { listedNotices, type NoticeItem } from "./noticeList";
import { NOTICE_SANDBOX, noticeDocument } from "./noticeDocument";
import "./notice.css";

export interface NoticeDialogProps {
  open: boolean;
  onClose: () => void;
  notices: NoticeItem[];
  initialSearch?: string;
  initialNotice?: NoticeItem | null;
  readIds: string[];
  onMarkRead: (id: string) => void;
  hideList?: boolean;
}

export function NoticeDialog(props: NoticeDialogProps) {
  const {
    open,
    onClose,
    notices,
    initialSearch = "",
    initialNotice = null,
    readIds,
    onMarkRead,
    hideList = false,
  } = props;
  const [search, setSearch] = useState(initialSearch);
  const [newestFirst, setNewestFirst] = useState(true);
  const [selected, setSelected] = useState<NoticeItem | null>(initialNotice);

  useEffect(() => {
    if (!open) return;
    setSearch(initialSearch);
    if (initialNotice) setSelected(initialNotice);
  }, [open, initialSearch, initialNotice]);

  if (!open) return null;

  const pick = (n: NoticeItem) => {
    setSelected(n);
    onMarkRead(n.id);
  };

  return (
    <Dialog
      className="notice-dialog card"
      label="お知らせ"
      onCancel={onClose}
      backdropCancels
      testId="notice-dialog"
    >
      {!hideList && (
        <aside className="notice-list">
          <div className="notice-list-tools">
            <input
              className="input"
              placeholder="お知らせ検索"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <button
              className="notice-sort"
              type="button"
              title={newestFirst ? "古い順" : "新しい順"}
              onClick={() => setNewestFirst((v) => !v)}
            >
              日付 {newestFirst ? "↓" : "↑"}
            </button>
          </div>
          <ul>
            {listedNotices(notices, search, newestFirst).map((n) => (
              <li key={n.id}>
                <button
                  type="button"
                  className={selected?.id === n.id ? "notice-item selected" : "notice-item"}
                  onClick={() => pick(n)}
                >
                  {!readIds.includes(n.id) && (
                    <span className="notice-dot" data-testid="unread-dot" />
                  )}
                  <span className="notice-item-date">{formatDateTime(n.date)}</span>
                  <span className="notice-item-title">{n.title}</span>
                </button>
              </li>
            ))}
          </ul>
        </aside>
      )}
      <NoticeReader notice={selected} onClose={onClose} />
    </Dialog>
  );
}

function NoticeReader({ notice, onClose }: { notice: NoticeItem | null; onClose: () => void }) {
  if (!notice) {
    return (
      <section className="notice-reader notice-empty">
        <p>お知らせを選択してください</p>
      </section>
    );
  }
  return (
    <section className="notice-reader">
      <header className="notice-reader-head">
        <h2>{notice.title}</h2>
        <button type="button" className="notice-x" aria-label="閉じる" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="notice-reader-date">{formatDateTime(notice.date)}</div>
      <iframe
        className="notice-frame"
        title="News Content"
        sandbox={NOTICE_SANDBOX}
        referrerPolicy="no-referrer"
        srcDoc={noticeDocument(notice.bodyHtml)}
      />
      <footer className="notice-reader-foot">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          閉じる
        </button>
      </footer>
    </section>
  );
}
