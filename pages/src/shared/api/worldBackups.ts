// The world backup commands: one function each, and the records they answer with.
// Outside the launcher each answers with an empty mock and calls nothing.
import { invoke } from "../bridge/bridge";
import {
  arrayOf,
  isBoolean,
  isNothing,
  isNumber,
  isObject,
  isString,
  nullable,
  shape,
  type Check,
} from "../bridge/checks";

export type SnapshotReason = "update" | "exit" | "manual" | "restore";

export interface WorldSnapshot {
  id: string;
  takenAtMs: number;
  reason: SnapshotReason;
  packVersion: string | null;
  sizeBytes: number;
  addedBytes: number;
  fileCount: number;
}

/** A backup that was not taken because the disk was too full. */
export interface SkippedBackup {
  atMs: number;
  neededBytes: number;
  freeBytes: number;
}

export interface WorldBackups {
  name: string;
  /** The world is in "saves" now (a deleted world with backups is listed too). */
  live: boolean;
  /** The game has the world open. */
  inUse: boolean;
  backupsDir: string;
  lastSkip: SkippedBackup | null;
  /** Newest first. */
  snapshots: WorldSnapshot[];
}

export interface WorldBackupList {
  instanceDir: string;
  backupsDir: string;
  gameRunning: boolean;
  worlds: WorldBackups[];
}

export interface WorldBackupSettings {
  snapshot_on_exit: boolean;
  keep_update_snapshots: number;
}

export interface RestoreResult {
  restored: string;
  /** The backup of the world as it was just before the restore. */
  safetySnapshot: WorldSnapshot | null;
}

const isReason: Check<SnapshotReason> = (v): v is SnapshotReason =>
  v === "update" || v === "exit" || v === "manual" || v === "restore";

export const isWorldSnapshot = shape<WorldSnapshot>({
  id: isString,
  takenAtMs: isNumber,
  reason: isReason,
  packVersion: nullable(isString),
  sizeBytes: isNumber,
  addedBytes: isNumber,
  fileCount: isNumber,
});

const isSkippedBackup = shape<SkippedBackup>({
  atMs: isNumber,
  neededBytes: isNumber,
  freeBytes: isNumber,
});

const isWorldBackups = shape<WorldBackups>({
  name: isString,
  live: isBoolean,
  inUse: isBoolean,
  backupsDir: isString,
  lastSkip: nullable(isSkippedBackup),
  snapshots: arrayOf(isWorldSnapshot),
});

export const isWorldBackupList = shape<WorldBackupList>({
  instanceDir: isString,
  backupsDir: isString,
  gameRunning: isBoolean,
  worlds: arrayOf(isWorldBackups),
});

const isSettings = shape<WorldBackupSettings>({
  snapshot_on_exit: isBoolean,
  keep_update_snapshots: isNumber,
});

const isRestoreResult: Check<RestoreResult> = (v): v is RestoreResult =>
  isObject(v) && isString(v.restored) && nullable(isWorldSnapshot)(v.safetySnapshot);

const channelArg = (channel?: string) => (channel ? { channel } : {});

export const listWorldSnapshots = (channel?: string): Promise<WorldBackupList> =>
  invoke("list_world_snapshots", channelArg(channel), isWorldBackupList, () => ({
    instanceDir: "",
    backupsDir: "",
    gameRunning: false,
    worlds: [],
  }));

export const snapshotWorld = (world: string, channel?: string): Promise<WorldSnapshot> =>
  invoke("snapshot_world", { world, ...channelArg(channel) }, isWorldSnapshot, () => ({
    id: "mock",
    takenAtMs: Date.now(),
    reason: "manual",
    packVersion: null,
    sizeBytes: 0,
    addedBytes: 0,
    fileCount: 0,
  }));

export const restoreWorldSnapshot = (
  world: string,
  snapshot: string,
  channel?: string,
): Promise<RestoreResult> =>
  invoke(
    "restore_world_snapshot",
    { world, snapshot, ...channelArg(channel) },
    isRestoreResult,
    () => ({ restored: snapshot, safetySnapshot: null }),
  );

export const deleteWorldSnapshot = (
  world: string,
  snapshot: string,
  channel?: string,
): Promise<null | undefined> =>
  invoke(
    "delete_world_snapshot",
    { world, snapshot, ...channelArg(channel) },
    isNothing,
    () => null,
  );

export const getWorldBackupSettings = (): Promise<WorldBackupSettings> =>
  invoke("get_world_backup_settings", {}, isSettings, () => ({
    snapshot_on_exit: false,
    keep_update_snapshots: 3,
  }));

export const saveWorldBackupSettings = (s: WorldBackupSettings): Promise<string> =>
  invoke(
    "save_world_backup_settings",
    { snapshotOnExit: s.snapshot_on_exit, keepUpdateSnapshots: s.keep_update_snapshots },
    isString,
    () => "World backup settings saved",
  );
