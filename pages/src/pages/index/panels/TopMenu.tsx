import { Link } from 'react-router-dom';
import { LINKS } from '../community';

function openExternal(url: string) {
  const bridge = (window as any).molvarin;
  if (bridge?.openExternal) bridge.openExternal(url);
  else window.open(url, '_blank', 'noopener,noreferrer');
}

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
        <button type="button" className="top-update pulse" title={`ランチャー更新あり (${latestVersion})`} disabled={!ready} onClick={onOpenUpdate}>
          Update!
        </button>
      )}
      <button type="button" className="top-link" title="Youtube(外部サイト)" disabled={launching} onClick={() => openExternal(LINKS.youtube)}>
        <img src="/youtube.png" alt="YT" /> Youtube
      </button>
      <button type="button" className="top-link" title="X(外部サイト)" disabled={launching} onClick={() => openExternal(LINKS.x)}>
        X
      </button>
      <button type="button" className="top-link" title="ポータルサイト(外部サイト)" disabled={launching} onClick={() => openExternal(LINKS.portal)}>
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
