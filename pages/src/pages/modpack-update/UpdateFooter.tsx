import { Link } from "react-router-dom";
import { endpoints, openExternal } from "../../shared/bridge/bridge";

export function UpdateFooter() {
  return (
    <footer className="update-footer">
      <button className="btn btn-secondary" onClick={() => openExternal(endpoints.social)}>
        ヘルプ (DM)
      </button>
      <Link className="btn btn-secondary" to="/settings">
        設定
      </Link>
      <button className="btn btn-secondary" onClick={() => openExternal(endpoints.community)}>
        quornaveltalvek ポータル
      </button>
    </footer>
  );
}
