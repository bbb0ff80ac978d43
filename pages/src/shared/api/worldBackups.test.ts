import { afterEach, describe, expect, it, vi } from "vitest";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

async function load(invoke?: Invoke) {
  vi.resetModules();
  vi.stubGlobal(
    "window",
    invoke ? { molvarin: { invoke, listen: vi.fn(), openExternal: vi.fn(), endpoints: {} } } : {},
  );
  return import("./worldBackups");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const SNAPSHOT = {
  id: "2027-01-04T20-35-12.000Z",
  takenAtMs: 1799354112000,
  reason: "update",
  packVersion: "2.4.1",
  sizeBytes: 10,
  addedBytes: 5,
  fileCount: 2,
};
const LIST = {
  instanceDir: "/g/pack",
  backupsDir: "/g/.molvarin-backups/stable",
  gameRunning: false,
  worlds: [
    {
      name: "World",
      live: true,
      inUse: false,
      backupsDir: "/g/.molvarin-backups/stable/World",
      lastSkip: { atMs: 1, neededBytes: 2, freeBytes: 3 },
      snapshots: [SNAPSHOT],
    },
  ],
};

describe("world backup commands", () => {
  it("send the command's own argument keys", async () => {
    const invoke = vi.fn<Invoke>(async (cmd) =>
      cmd === "list_world_snapshots"
        ? LIST
        : cmd === "restore_world_snapshot"
          ? { restored: SNAPSHOT.id, safetySnapshot: null }
          : cmd === "delete_world_snapshot"
            ? null
            : cmd === "save_world_backup_settings"
              ? "World backup settings saved"
              : SNAPSHOT,
    );
    const api = await load(invoke);
    expect(await api.listWorldSnapshots()).toEqual(LIST);
    await api.listWorldSnapshots("event");
    await api.snapshotWorld("World", "stable");
    await api.restoreWorldSnapshot("World", SNAPSHOT.id);
    await api.deleteWorldSnapshot("World", SNAPSHOT.id, "beta");
    await api.saveWorldBackupSettings({ snapshot_on_exit: true, keep_update_snapshots: 5 });
    expect(invoke.mock.calls).toEqual([
      ["list_world_snapshots", {}],
      ["list_world_snapshots", { channel: "event" }],
      ["snapshot_world", { world: "World", channel: "stable" }],
      ["restore_world_snapshot", { world: "World", snapshot: SNAPSHOT.id }],
      ["delete_world_snapshot", { world: "World", snapshot: SNAPSHOT.id, channel: "beta" }],
      ["save_world_backup_settings", { snapshotOnExit: true, keepUpdateSnapshots: 5 }],
    ]);
  });

  it("refuse replies of the wrong shape", async () => {
    const bad = [
      { ...LIST, worlds: [{ ...LIST.worlds[0], snapshots: [{ ...SNAPSHOT, reason: "later" }] }] },
      { ...LIST, worlds: [{ ...LIST.worlds[0], lastSkip: { atMs: "1" } }] },
      { ...LIST, gameRunning: "no" },
      [],
    ];
    for (const reply of bad) {
      const api = await load(async () => reply);
      await expect(api.listWorldSnapshots()).rejects.toMatch(
        /^Unexpected reply to list_world_snapshots/,
      );
    }
  });

  it("answer with empty mocks outside the launcher", async () => {
    const api = await load();
    expect((await api.listWorldSnapshots()).worlds).toEqual([]);
    expect(await api.getWorldBackupSettings()).toEqual({
      snapshot_on_exit: false,
      keep_update_snapshots: 3,
    });
  });
});
