import { Link } from "react-router-dom";
import { endpoints, openExternal } from "../../../shared/bridge/bridge";

export interface TopMenuProps {
  launching: boolean;
  ready: boolean;
  latestVersion: string | null;
  onOpenUpdate: () => void;
}

export function TopMenu({ launching, ready, latestVersion, onOpenUpdate }: TopMenuProps) {
  return (
    <nav className="top-menu">
      {latestVersion && (
        <button
          type="button"
          className="top-update pulse"
          title={`ランチャー更新あり (${latestVersion})`}
          disabled={!ready}
          onClick={onOpenUpdate}
        >
          Update!
        </button>
      )}
      <button
        type="button"
        className="top-link"
        title="Youtube(外部サイト)"
        disabled={launching}
        onClick={() => openExternal(endpoints.video)}
      >
        <img src="/youtube.png" alt="YT" /> Youtube
      </button>
      <button
        type="button"
        className="top-link"
        title="X(外部サイト)"
        disabled={launching}
        onClick={() => openExternal(endpoints.social)}
      >
        X
      </button>
      <button
        type="button"
        className="top-link"
        title="ポータルサイト(外部サイト)"
        disabled={launching}
        onClick={() => openExternal(endpoints.community)}
      >
        ポータル
      </button>
      {launching ? (
        <button type="button" className="top-link" disabled title="起動中は設定を変更できません">
          設定
        </button>
      ) : (
        <Link className="top-link" to="/settings" title="設定">
          設定
        </Link>
      )}
    </nav>
  );
}
