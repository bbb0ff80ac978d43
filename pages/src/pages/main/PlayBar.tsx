import { Icon } from "../../shared/icons/icons";
import type { Channel } from "../../shared/config/config";
import { playLabel, type LaunchModel } from "./launchMachine";

export interface EventModeState {
  loaded: boolean;
  enabled: boolean;
  title?: string | null;
  description?: string | null;
  reason?: string | null;
}

export interface PlayBarProps {
  launch: LaunchModel;
  launchingText: string;
  channel: Channel;
  updateAvailable: boolean;
  loading: boolean;
  onPlay: () => void;
  onForceStop: () => void;
}

export function PlayButton(p: PlayBarProps) {
  const { state } = p.launch;
  if (state === "launching")
    return (
      <button
        className="btn btn-primary play-button"
        disabled
        style={{ cursor: "wait" }}
        data-testid="play"
      >
        {p.launchingText}
      </button>
    );
  if (state === "running")
    return (
      <button className="btn btn-danger play-button" onClick={p.onForceStop} data-testid="play">
        強制停止
      </button>
    );
  if (state === "updating")
    return (
      <button className="btn btn-primary play-button" disabled data-testid="play">
        更新中...
      </button>
    );
  const caps = p.channel === "stable" ? " play-caps" : "";
  return (
    <button
      className={"btn btn-primary play-button" + caps}
      disabled={p.loading}
      onClick={p.onPlay}
      data-testid="play"
    >
      {playLabel(p.channel, p.updateAvailable)}
    </button>
  );
}

export function LaunchProgress({ launch }: { launch: LaunchModel }) {
  if (launch.state !== "launching" && !(launch.progress > 0)) return null;
  const hidden = launch.state === "running" ? { opacity: 0 } : undefined;
  return (
    <div className="launch-progress" style={hidden} data-testid="launch-progress">
      <div className="progress">
        <div className="progress-fill" style={{ width: `${Math.min(100, launch.progress)}%` }} />
      </div>
      <div className="progress">
        <div
          className="progress-fill"
          style={{ width: `${Math.min(100, launch.progress * 3)}%` }}
        />
      </div>
    </div>
  );
}

export interface SwitchProps {
  channel: Channel;
  disabled: boolean;
  webLinked: boolean;
  event: EventModeState;
  onToggle: (target: "beta" | "event") => void;
}

export function ChannelSwitches({ channel, disabled, webLinked, event, onToggle }: SwitchProps) {
  const eventOn = event.loaded && event.enabled;
  return (
    <div className="channel-switches">
      <button
        type="button"
        className={channel === "event" ? "switch on" : "switch"}
        aria-pressed={channel === "event"}
        disabled={disabled || !eventOn}
        title={
          eventOn
            ? "イベントモードを切り替え"
            : "manifest-event/manifest.json 不在かイベント期間外のため無効"
        }
        onClick={() => onToggle("event")}
        data-testid="event-switch"
      >
        <span className="switch-title">{event.title || "イベントモード"}</span>
        <span className="switch-desc">{event.description || "イベント説明"}</span>
      </button>
      <button
        type="button"
        className={channel === "beta" ? "switch on" : "switch"}
        aria-pressed={channel === "beta"}
        disabled={disabled || !webLinked}
        title={webLinked ? "開発者モード（β版MODパック）を切り替え" : "Webアプリ連携で有効化"}
        onClick={() => onToggle("beta")}
        data-testid="beta-switch"
      >
        開発者モード
      </button>
    </div>
  );
}

export function NoticeBell({
  unread,
  disabled,
  onOpen,
}: {
  unread: number;
  disabled: boolean;
  onOpen: () => void;
}) {
  return (
    <button
      type="button"
      className="notice-bell"
      title="お知らせ"
      disabled={disabled}
      onClick={onOpen}
      data-testid="notice-bell"
    >
      <Icon name="bell" size={22} />
      {unread > 0 && (
        <span className="badge badge-danger notice-badge" data-testid="unread-badge">
          {unread}
        </span>
      )}
    </button>
  );
}
