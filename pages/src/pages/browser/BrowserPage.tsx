import { useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { openExternal } from "../../shared/bridge/bridge";
import { caption, frameableAddress } from "./address";
import "./browser.css";

type Target = { given: string; address: string | null; title: string | null };

export function BrowserPage() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [target, setTarget] = useState<Target | null>(null);

  useEffect(() => {
    const given = params.get("url") ?? "";
    setTarget({ given, address: frameableAddress(given), title: params.get("title") });
  }, [params]);

  if (!target) return <div className="browser-loading">Loading...</div>;

  const { given, address, title } = target;
  if (!address) {
    return (
      <div className="browser-page browser-empty">
        <p>URLが指定されていません。</p>
        <button className="browser-button" onClick={() => navigate(-1)}>
          戻る
        </button>
      </div>
    );
  }

  // The caption shows the address as given; the frame gets the checked, parsed form.
  const text = caption(title, given);
  return (
    <div className="browser-page">
      <div className="browser-bar">
        <button className="browser-button" onClick={() => navigate(-1)}>
          ← 戻る
        </button>
        <span className="browser-caption" data-testid="browser-caption">
          {text}
        </span>
        <button className="browser-button" onClick={() => openExternal(address)}>
          外部で開く
        </button>
      </div>
      <iframe className="browser-frame" src={address} title={text} />
    </div>
  );
}
