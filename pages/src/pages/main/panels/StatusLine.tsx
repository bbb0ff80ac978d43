import { Icon } from "../../../shared/icons/icons";
import { useCopied } from "../../../shared/clipboard/useCopied";

export function StatusLine({ online, address }: { online: boolean; address: string }) {
  const [copied, copyText] = useCopied();
  const copy = () => copyText(address);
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
