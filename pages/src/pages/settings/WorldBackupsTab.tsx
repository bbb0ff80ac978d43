import { useCallback, useEffect, useState } from "react";
import { listen, openExternal } from "../../shared/bridge/bridge";
import {
  deleteWorldSnapshot,
  getWorldBackupSettings,
  listWorldSnapshots,
  restoreWorldSnapshot,
  saveWorldBackupSettings,
  snapshotWorld,
  type WorldBackupList,
  type WorldBackups,
  type WorldBackupSettings,
  type WorldSnapshot,
} from "../../shared/api/worldBackups";
import { coreErrorKind, errorText } from "../../shared/core-errors/coreErrors";
import type { LauncherConfig } from "../../shared/config/config";
import { Section } from "./Section";
import { ConfirmDialog, type ConfirmRequest } from "./SettingsDialogs";
import {
  japaneseDateTime,
  KEEP_UPDATE_CHOICES,
  percent,
  reasonLabel,
  sizeText,
} from "./worldBackupRules";
import "./worldBackups.css";

type Job = { world: string; stage: "backup" | "restore"; done: number; total: number };

const BUSY_TEXT = "ゲームの起動中はバックアップと復元ができません。";

function failure(prefix: string, e: unknown): string {
  return coreErrorKind(e) === "worldBusy" ? BUSY_TEXT : prefix + errorText(e);
}

/** The settings tab that lists each world's backups and restores one. */
export function WorldBackupsTab({ copy }: { copy: LauncherConfig }) {
  const channel = typeof copy.modpack_channel === "string" ? copy.modpack_channel : undefined;
  const [list, setList] = useState<WorldBackupList | null>(null);
  const [loadError, setLoadError] = useState("");
  const [settings, setSettings] = useState<WorldBackupSettings | null>(null);
  const [job, setJob] = useState<Job | null>(null);
  const [messages, setMessages] = useState<Record<string, string>>({});
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);

  const reload = useCallback(async () => {
    try {
      setList(await listWorldSnapshots(channel));
      setLoadError("");
    } catch (e) {
      setLoadError("バックアップの一覧を読み込めませんでした: " + errorText(e));
    }
  }, [channel]);

  useEffect(() => {
    void reload();
    getWorldBackupSettings()
      .then(setSettings)
      .catch(() => setSettings({ snapshot_on_exit: false, keep_update_snapshots: 3 }));
  }, [reload]);

  useEffect(() => {
    const off = listen("world-backup-progress", (e) => {
      const p = e.payload;
      if (p && typeof p.world === "string" && typeof p.done === "number")
        setJob((j) => (j && j.world === p.world ? { ...j, done: p.done, total: p.total } : j));
    });
    return () => {
      off.then((stop) => stop()).catch(() => {});
    };
  }, []);

  const say = (world: string, text: string) => setMessages((m) => ({ ...m, [world]: text }));

  const changeSettings = async (next: WorldBackupSettings) => {
    const before = settings;
    setSettings(next);
    try {
      await saveWorldBackupSettings(next);
    } catch (e) {
      setSettings(before);
      window.alert("保存に失敗しました: " + errorText(e));
    }
  };

  // A backup or a restore: one job at a time, its outcome under the world, the list read again.
  const runJob = async (
    world: string,
    stage: Job["stage"],
    work: () => Promise<string>,
    failPrefix: string,
  ) => {
    setJob({ world, stage, done: 0, total: 0 });
    say(world, "");
    try {
      say(world, await work());
    } catch (e) {
      say(world, failure(failPrefix, e));
    } finally {
      setJob(null);
      await reload();
    }
  };

  const backUp = (world: string) =>
    runJob(
      world,
      "backup",
      async () => {
        const s = await snapshotWorld(world, channel);
        return `バックアップしました（追加 ${sizeText(s.addedBytes)}）。`;
      },
      "バックアップに失敗しました: ",
    );

  const restore = (world: string, s: WorldSnapshot) => {
    setConfirm(null);
    return runJob(
      world,
      "restore",
      async () => {
        await restoreWorldSnapshot(world, s.id, channel);
        return `${japaneseDateTime(s.takenAtMs)} の状態に復元しました。`;
      },
      "復元に失敗しました: ",
    );
  };

  const remove = async (world: string, s: WorldSnapshot) => {
    setConfirm(null);
    try {
      await deleteWorldSnapshot(world, s.id, channel);
      say(world, "バックアップを削除しました。");
    } catch (e) {
      say(world, failure("削除に失敗しました: ", e));
    }
    await reload();
  };

  const askRestore = (w: WorldBackups, s: WorldSnapshot) =>
    setConfirm({
      title: "ワールドを復元しますか？",
      message: `「${w.name}」を ${japaneseDateTime(s.takenAtMs)} のバックアップに戻します。`,
      second: w.live ? "今のワールドは、復元の前に自動でバックアップされます。" : undefined,
      confirmLabel: "復元",
      destructive: true,
      onConfirm: () => void restore(w.name, s),
    });

  const askDelete = (w: WorldBackups, s: WorldSnapshot) =>
    setConfirm({
      title: "バックアップを削除しますか？",
      message: `「${w.name}」の ${japaneseDateTime(s.takenAtMs)} のバックアップを削除します。`,
      confirmLabel: "削除",
      destructive: true,
      onConfirm: () => void remove(w.name, s),
    });

  const running = list?.gameRunning === true;
  const blocked = (w: WorldBackups) => job !== null || running || w.inUse;

  const world = (w: WorldBackups) => (
    <Section key={w.name} label={w.live ? w.name : `${w.name}（削除済み）`}>
      <p className="set-muted wb-path">保存先: {w.backupsDir}</p>
      {w.lastSkip && (
        <p className="wb-warning" role="status">
          {japaneseDateTime(w.lastSkip.atMs)}
          のバックアップは、空き容量が足りないため行われませんでした（必要:{" "}
          {sizeText(w.lastSkip.neededBytes)} / 空き: {sizeText(w.lastSkip.freeBytes)}）。
        </p>
      )}
      <div className="set-row">
        <button
          className="btn btn-primary"
          disabled={blocked(w) || !w.live}
          onClick={() => void backUp(w.name)}
        >
          {job?.world === w.name && job.stage === "backup"
            ? `バックアップ中... ${percent(job.done, job.total)}%`
            : "今すぐバックアップ"}
        </button>
        {w.snapshots.length > 0 && (
          <button className="btn" onClick={() => openExternal(w.backupsDir)}>
            フォルダを開く
          </button>
        )}
      </div>
      {job?.world === w.name && job.stage === "restore" && (
        <p className="set-muted" role="status">
          復元中... {percent(job.done, job.total)}%
        </p>
      )}
      {messages[w.name] && (
        <p className="set-muted" data-testid={`wb-message-${w.name}`}>
          {messages[w.name]}
        </p>
      )}
      {w.snapshots.length === 0 ? (
        <p className="set-muted">まだバックアップはありません。</p>
      ) : (
        <table className="wb-table">
          <thead>
            <tr>
              <th scope="col">日時</th>
              <th scope="col">理由</th>
              <th scope="col">パックのバージョン</th>
              <th scope="col">サイズ</th>
              <th scope="col" className="wb-actions-head">
                操作
              </th>
            </tr>
          </thead>
          <tbody>
            {w.snapshots.map((s) => (
              <tr key={s.id}>
                <td>{japaneseDateTime(s.takenAtMs)}</td>
                <td>{reasonLabel(s.reason)}</td>
                <td>{s.packVersion ?? "-"}</td>
                <td title={`追加 ${sizeText(s.addedBytes)}`}>{sizeText(s.sizeBytes)}</td>
                <td className="wb-actions">
                  <button
                    className="btn btn-small"
                    disabled={blocked(w)}
                    aria-label={`${japaneseDateTime(s.takenAtMs)} のバックアップから復元`}
                    onClick={() => askRestore(w, s)}
                  >
                    復元
                  </button>
                  <button
                    className="btn btn-small"
                    disabled={job !== null}
                    aria-label={`${japaneseDateTime(s.takenAtMs)} のバックアップを削除`}
                    onClick={() => askDelete(w, s)}
                  >
                    削除
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Section>
  );

  return (
    <>
      <Section label="自動バックアップ">
        <p className="set-muted">
          MODパックを更新する前に、すべてのワールドを自動でバックアップします。ワールドごとに最新の10件と、直近の更新前のバックアップが残ります。
        </p>
        {settings && (
          <>
            <label className="set-check">
              <input
                type="checkbox"
                checked={settings.snapshot_on_exit}
                onChange={(e) =>
                  void changeSettings({ ...settings, snapshot_on_exit: e.target.checked })
                }
              />
              ゲームを正常に終了したときにもバックアップする
            </label>
            <div className="set-row wb-keep">
              <label htmlFor="wb-keep">残す更新前のバックアップ</label>
              <select
                id="wb-keep"
                className="input"
                value={settings.keep_update_snapshots}
                onChange={(e) =>
                  void changeSettings({
                    ...settings,
                    keep_update_snapshots: Number(e.target.value),
                  })
                }
              >
                {[...new Set([...KEEP_UPDATE_CHOICES, settings.keep_update_snapshots])]
                  .sort((a, b) => a - b)
                  .map((n) => (
                    <option key={n} value={n}>
                      直近{n}回分
                    </option>
                  ))}
              </select>
            </div>
          </>
        )}
        {running && <p className="wb-warning">{BUSY_TEXT}</p>}
      </Section>
      {loadError && <p className="wb-warning">{loadError}</p>}
      {list && list.worlds.length === 0 && (
        <Section label="ワールド">
          <p className="set-muted">このチャンネルにはまだワールドがありません。</p>
        </Section>
      )}
      {list?.worlds.map(world)}
      {confirm && <ConfirmDialog request={confirm} onCancel={() => setConfirm(null)} />}
    </>
  );
}
