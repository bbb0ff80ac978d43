import { useEffect, useRef, useState } from "react";
import { errorText } from "../../shared/core-errors/coreErrors";
import { useNavigate } from "react-router-dom";
import {
  cancelDownloadModpack,
  downloadModpack,
  getNoticesFromDb,
  pickInstallDir,
} from "../../shared/api/api";
import type { Notice } from "../../shared/api/types";
import { openExternal } from "../../shared/bridge/bridge";
import { NoticeDialog } from "../../shared/notice/NoticeDialog";
import { useInstallProgress } from "../../shared/progress/useInstallProgress";
import { FolderSettings } from "./FolderSettings";
import { HistoryBox } from "./HistoryBox";
import { MemorySettings } from "./MemorySettings";
import { CHANNEL_NAMES, displayedInstallFolder } from "./rules";
import { TermsDialog } from "./TermsDialog";
import { UpdateAction, type UpdateStatus } from "./UpdateAction";
import { UpdateFooter } from "./UpdateFooter";
import { usePageSettings } from "./usePageSettings";
import "./update.css";

export const HISTORY_KEYWORD = "MODパック更新";
const NO_READ_IDS: string[] = [];
const ignore = () => {};

export function UpdatePage() {
  const navigate = useNavigate();
  const { settings, channel, systemMemory, update } = usePageSettings();
  const [agreed, setAgreed] = useState(false);
  const [termsOpen, setTermsOpen] = useState(false);
  const [history, setHistory] = useState<Notice[]>([]);
  const [openNotice, setOpenNotice] = useState<Notice | null>(null);
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [logLines, setLogLines] = useState<string[]>([]);
  const [failure, setFailure] = useState<string | null>(null);
  const progress = useInstallProgress(status === "updating");
  const returnTimer = useRef<number | undefined>(undefined);
  const cancelled = useRef(false);

  useEffect(() => {
    getNoticesFromDb(HISTORY_KEYWORD)
      .then(setHistory)
      .catch((e) => console.error("Failed to load update history:", e));
    return () => window.clearTimeout(returnTimer.current);
  }, []);

  const installPath = typeof settings.install_path === "string" ? settings.install_path : "";
  const folder = displayedInstallFolder(installPath, channel);
  const autoMemory = settings.enable_auto_memory !== false;
  const allocation =
    typeof settings.memory_allocation === "number" ? settings.memory_allocation : 4096;
  const log = (...lines: string[]) => setLogLines((prev) => [...prev, ...lines]);

  async function pick() {
    try {
      const dir = await pickInstallDir();
      if (dir) update({ install_path: dir }, true);
    } catch (e) {
      console.error("Failed to pick install folder:", e);
    }
  }

  async function runUpdate() {
    if (!agreed) return;
    cancelled.current = false;
    setFailure(null);
    setStatus("updating");
    log("Starting update process...", "Downloading modpack...");
    try {
      await downloadModpack(channel, { forceFull: false });
      log("Download complete.", "Installing dependencies...", "Update successful!");
      setStatus("completed");
      returnTimer.current = window.setTimeout(() => navigate("/"), 2000);
    } catch (e) {
      if (cancelled.current) {
        log("Update cancelled.");
        setStatus("cancelled");
        return;
      }
      log(`Update failed: ${errorText(e)}`);
      setFailure(errorText(e));
      setStatus("failed");
    }
  }

  // The core ends the running download_modpack, which then rejects; what was installed stays.
  async function cancelUpdate() {
    cancelled.current = true;
    setStatus("cancelling");
    try {
      await cancelDownloadModpack();
    } catch (e) {
      cancelled.current = false;
      setStatus("updating");
      log(`Cancel failed: ${errorText(e)}`);
    }
  }

  return (
    <div className="update-page">
      <header className="update-header">
        <h1 className="update-title">{HISTORY_KEYWORD}</h1>
        <button
          className="btn btn-secondary"
          disabled={status === "updating" || status === "cancelling"}
          title={
            status === "updating"
              ? "更新中は戻れません。先に更新をキャンセルしてください。"
              : undefined
          }
          onClick={() => navigate("/")}
        >
          戻る
        </button>
      </header>
      {channel !== "stable" && (
        <p className="update-channel">対象チャンネル: {CHANNEL_NAMES[channel]}</p>
      )}
      <div className="update-columns">
        <div className="update-column update-column-settings">
          <HistoryBox history={history} onOpen={setOpenNotice} />
          <section className="update-box card">
            <h2 className="update-box-title">インストール設定</h2>
            <FolderSettings
              channel={channel}
              folder={folder}
              onPick={() => void pick()}
              onOpen={() => openExternal(folder || ".")}
            />
            <MemorySettings
              autoMemory={autoMemory}
              allocation={allocation}
              systemMemory={systemMemory}
              onAutoMemoryChange={(auto) => update({ enable_auto_memory: auto }, true)}
              onAllocationChange={(mb) => update({ memory_allocation: mb }, false)}
            />
          </section>
        </div>
        <UpdateAction
          channel={channel}
          agreed={agreed}
          status={status}
          logLines={logLines}
          progress={progress}
          onAgreedChange={setAgreed}
          onOpenTerms={() => setTermsOpen(true)}
          onUpdate={() => void runUpdate()}
          onCancel={() => void cancelUpdate()}
          failure={failure}
        />
      </div>
      <UpdateFooter />
      <NoticeDialog
        open={openNotice !== null}
        onClose={() => setOpenNotice(null)}
        notices={history}
        initialSearch={HISTORY_KEYWORD}
        initialNotice={openNotice}
        readIds={NO_READ_IDS}
        onMarkRead={ignore}
        hideList
      />
      {termsOpen && (
        <TermsDialog
          onClose={() => setTermsOpen(false)}
          onAgree={() => {
            setAgreed(true);
            setTermsOpen(false);
          }}
        />
      )}
    </div>
  );
}
