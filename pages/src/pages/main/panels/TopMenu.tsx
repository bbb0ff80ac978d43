import type { ReactNode } from "react";
import { Link } from "react-router-dom";
import { endpoints, openExternal } from "../../../shared/bridge/bridge";

export interface TopMenuProps {
  launching: boolean;
  ready: boolean;
  latestVersion: string | null;
  onOpenUpdate: () => void;
}

// The outside sites the menu opens in the browser.
const externalLinks: { title: string; label: ReactNode; url: string }[] = [
  {
    title: "Youtube(外部サイト)",
    label: (
      <>
        <img src="/youtube.png" alt="YT" /> Youtube
      </>
    ),
    url: endpoints.video,
  },
  { title: "X(外部サイト)", label: "X", url: endpoints.social },
  { title: "ポータルサイト(外部サイト)", label: "ポータル", url: endpoints.community },
];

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
      {externalLinks.map((link) => (
        <button
          key={link.title}
          type="button"
          className="top-link"
          title={link.title}
          disabled={launching}
          onClick={() => openExternal(link.url)}
        >
          {link.label}
        </button>
      ))}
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
