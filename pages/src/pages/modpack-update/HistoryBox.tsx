import type { Notice } from "../../shared/api/types";
import { formatDateTime } from "../../shared/format/dateTime";

interface Props {
  history: Notice[];
  onOpen(notice: Notice): void;
}

export function HistoryBox({ history, onOpen }: Props) {
  return (
    <section className="update-box card">
      <h2 className="update-box-title">更新履歴 / 最新内容</h2>
      {history.length === 0 ? (
        <p className="update-muted">更新情報が見つかりませんでした。</p>
      ) : (
        <ul className="update-history">
          {history.map((n) => (
            <li key={n.id}>
              <button className="update-history-row" onClick={() => onOpen(n)}>
                {formatDateTime(n.date)} <strong>{n.title}</strong>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
