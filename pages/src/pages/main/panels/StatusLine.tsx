import { Icon } from "../../../shared/icons/icons";
import { useEffect, useState } from "react";

export function StatusLine({ online, address }: { online: boolean; address: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const id = window.setTimeout(() => setCopied(false), 3000);
    return () => window.clearTimeout(id);
  }, [copied]);
  const copy = () => {
    navigator.clipboard
      .writeText(address)
      .then(() => setCopied(true))
      .catch((e) => console.error(e));
  };
  return (
    <div className="status-line" data-testid="server-status">
      <span>稼働状態:</span>
      <span className={online ? "status-on" : "status-off"}>
        {online ? "● ONLINE" : "● OFFLINE"}
      </span>
      {online && (
        <>
          <span className="status-address">サーバーアドレス : {address}</span>
          <button type="button" className="status-copy" title="コピー" onClick={copy}>
            {copied ? (
              <>
                <Icon name="check" /> コピーに成功
              </>
            ) : (
              <Icon name="copy" />
            )}
          </button>
        </>
      )}
    </div>
  );
}
