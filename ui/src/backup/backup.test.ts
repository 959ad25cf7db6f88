import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BackupComponent, TessoranBackupItem } from "../api";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { begin_new_generation, load_mark } from "../workspace/tab-registry";
import { contents_view, size_text, time_text } from "./backup-display";
import {
  ask_delete_backup,
  backup_deps,
  backup_state,
  close_progress_dialog,
  confirm_delete_backup,
  confirm_restore,
  create_request,
  delete_request,
  inspect_request,
  list_backups,
  list_requests,
  open_backup_dialog,
  open_restore_dialog,
  reset_backup_state,
  restore_request,
  submit_component_dialog,
  toggle_all_components,
  toggle_component,
  type ListedBackup,
} from "./backup-state";

const LOCAL: InstanceRecord = {
  id: " rec-1 ",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  connection: {},
};
const CLOUD: InstanceRecord = {
  id: "rec-2",
  installType: "vps",
  card: { id: "#CV-001", title: "Cloud", ip: "10.0.0.9", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "globe" },
  connection: { host: "10.0.0.9", sshPort: 2222, username: "ops", authMethod: "password", password: "pw" },
};
const REMOTE = { host: "10.0.0.9", port: 2222, username: "ops", authMethod: "password", password: "pw" };
const SCOPE = { instanceId: "rec-1" };

const item = (fileName: string, createdAtMs: number, availableComponents: BackupComponent[] = ["config"]): TessoranBackupItem => ({
  fileName,
  filePath: `/b/${fileName}`,
  createdAtMs,
  sizeBytes: 100,
  availableComponents,
});
const listed = (source: "local" | "remote", fileName = "a.tar.gz"): ListedBackup => ({ ...item(fileName, 1), source });

type Handler = (args: Record<string, unknown> | undefined) => Promise<unknown>;
let handlers: Record<string, Handler>;
let bridge: FakeBridge;
const requests = (command: string) =>
  bridge.calls.filter((call) => call.command === command).map((call) => call.args?.request);
const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

function open(record: InstanceRecord) {
  instance_records.update(() => [record]);
  app_state.update(() => ({ ...initial_app_state(), openInstance: record.card! }));
  begin_new_generation();
  reset_backup_state();
}

beforeEach(() => {
  handlers = {};
  bridge = new FakeBridge((command, args) => (handlers[command] ?? (() => Promise.reject(`no answer for ${command} here`)))(args));
  install(bridge);
  backup_deps.paint = () => Promise.resolve();
  open(LOCAL);
});
afterEach(() => install(undefined));

describe("backup display", () => {
  it.each([
    [0, "0 B"],
    [-3, "0 B"],
    [Number.NaN, "0 B"],
    ["12", "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [1.5 * 1024 ** 2, "1.5 MB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("size %j reads %j", (bytes, text) => {
    expect(size_text(bytes)).toBe(text);
  });

  it("shows the local time on a 24-hour clock in both languages, N/A without a time", () => {
    const afternoon = new Date(2026, 0, 2, 13, 5, 9).getTime();
    for (const language of ["en-US", "zh-CN"] as const) {
      const text = time_text(afternoon, language);
      expect(text).toContain("13:05:09");
      expect(text).toContain("2026");
      expect(text).not.toMatch(/PM|下午/);
    }
    for (const none of [0, undefined, Number.NaN, 8.64e16]) expect(time_text(none, "en-US")).toBe("N/A");
  });

  it.each([
    [undefined, { kind: "none" }],
    [[], { kind: "none" }],
    [["manifest"], { kind: "none" }],
    [["credentials", "sessions", "workspace", "skills", "config"], { kind: "all" }],
    [["sessions", "config", "sessions"], { kind: "each", components: ["config", "sessions"] }],
  ])("contents of %j", (available, view) => {
    expect(contents_view(available)).toEqual(view);
  });
});

describe("requests by the archive's source", () => {
  const all: BackupComponent[] = ["config", "credentials"];
  it.each([
    ["list, this machine", list_requests(LOCAL), [{ source: "local", request: { backupScope: SCOPE } }]],
    [
      "list, cloud server: the host's folder and the folder here",
      list_requests(CLOUD),
      [
        { source: "remote", request: { remote: REMOTE } },
        { source: "local", request: { backupScope: { instanceId: "rec-2" } } },
      ],
    ],
    ["list, a blank id: no scope", list_requests({ ...LOCAL, id: "  " }), [{ source: "local", request: {} }]],
    ["create, this machine", create_request(LOCAL, all), { backupScope: SCOPE, components: all }],
    ["create, cloud server", create_request(CLOUD, all), { remote: REMOTE, backupScope: { instanceId: "rec-2" }, components: all }],
    [
      "inspect, cloud server, local archive: read here",
      inspect_request(CLOUD, listed("local")),
      { fileName: "a.tar.gz", backupScope: { instanceId: "rec-2" }, archiveSource: "local" },
    ],
    [
      "inspect, cloud server, remote archive",
      inspect_request(CLOUD, listed("remote")),
      { fileName: "a.tar.gz", remote: REMOTE, backupScope: { instanceId: "rec-2" }, archiveSource: "remote" },
    ],
    [
      "restore, cloud server, local archive: still restored on the host",
      restore_request(CLOUD, listed("local"), all),
      { fileName: "a.tar.gz", remote: REMOTE, backupScope: { instanceId: "rec-2" }, archiveSource: "local", components: all },
    ],
    [
      "restore, this machine",
      restore_request(LOCAL, listed("local"), all),
      { fileName: "a.tar.gz", backupScope: SCOPE, archiveSource: "local", components: all },
    ],
    ["delete, cloud server, local archive: no remote", delete_request(CLOUD, listed("local")), { fileName: "a.tar.gz", backupScope: { instanceId: "rec-2" } }],
    [
      "delete, cloud server, remote archive",
      delete_request(CLOUD, listed("remote")),
      { fileName: "a.tar.gz", remote: REMOTE, backupScope: { instanceId: "rec-2" } },
    ],
  ])("%s", (_name, request, expected) => {
    expect(request).toEqual(expected);
  });
});

describe("the backup listing", () => {
  it("merges a cloud server's two listings newest first, then by name, the local twin first", async () => {
    open(CLOUD);
    handlers.list_tessoran_backups = (args) => {
      const request = args?.request as { remote?: unknown };
      return Promise.resolve(
        request.remote
          ? { backupDir: " ~/.tessoran/backups ", backups: [item("same.tar.gz", 50), item("b.tar.gz", 90), item("old.tar.gz", 10)] }
          : { backupDir: "/data/backups/rec-2\n", backups: [item("same.tar.gz", 50), item("a.tar.gz", 90)] },
      );
    };
    await list_backups({ silent: false });
    const state = backup_state.get();
    expect(state.backups.map((entry) => `${entry.source}:${entry.fileName}`)).toEqual([
      "local:a.tar.gz",
      "remote:b.tar.gz",
      "local:same.tar.gz",
      "remote:same.tar.gz",
      "remote:old.tar.gz",
    ]);
    expect([state.remoteDir, state.localDir, state.listState, state.refreshing]).toEqual([
      "~/.tessoran/backups",
      "/data/backups/rec-2",
      "idle",
      false,
    ]);
    expect(load_mark("backup")).toBeGreaterThan(0);
  });

  it("keeps this machine's answer order, and an answer without a list counts as empty", async () => {
    handlers.list_tessoran_backups = () => Promise.resolve({ backupDir: "/d", backups: [item("x", 1), item("y", 9)] });
    await list_backups();
    expect(backup_state.get().backups.map((entry) => entry.fileName)).toEqual(["x", "y"]);
    expect(backup_state.get().remoteDir).toBe("");
    handlers.list_tessoran_backups = () => Promise.resolve({ backupDir: "/d" });
    await list_backups();
    expect(backup_state.get().backups).toEqual([]);
  });

  it("a failure of either listing keeps the old list and says why; not silent on an empty list shows loading", async () => {
    handlers.list_tessoran_backups = () => Promise.resolve({ backupDir: "/d", backups: [item("kept", 1)] });
    await list_backups();
    open(CLOUD);
    backup_state.update((state) => ({ ...state, backups: [listed("local", "kept")] }));
    let fail!: (error: unknown) => void;
    handlers.list_tessoran_backups = (args) =>
      (args?.request as { remote?: unknown }).remote
        ? new Promise((_resolve, reject) => (fail = reject))
        : Promise.resolve({ backupDir: "/d", backups: [] });
    const run = list_backups({ silent: false });
    expect(backup_state.get()).toMatchObject({ refreshing: true, listState: "idle" });
    fail(" connection refused ");
    await run;
    expect(backup_state.get()).toMatchObject({
      listState: "error",
      listMessage: { key: "app.failed_to_load_backup_list", detail: "connection refused" },
      backups: [expect.objectContaining({ fileName: "kept" })],
      refreshing: false,
    });

    backup_state.update((state) => ({ ...state, backups: [] }));
    handlers.list_tessoran_backups = () => new Promise(() => {});
    void list_backups({ silent: false });
    expect(backup_state.get()).toMatchObject({ listState: "loading", listMessage: null });
  });

  it("an answer for an instance no longer open changes nothing", async () => {
    let answer!: (value: unknown) => void;
    handlers.list_tessoran_backups = () => new Promise((resolve) => (answer = resolve));
    const run = list_backups();
    open(CLOUD);
    answer({ backupDir: "/old", backups: [item("old", 1)] });
    await run;
    expect(backup_state.get()).toMatchObject({ backups: [], localDir: "", refreshing: false });
    expect(load_mark("backup")).toBe(0);
  });
});

describe("backing up", () => {
  it("offers all five, refuses an empty choice, then runs with the choice in the fixed order", async () => {
    let answer!: (value: unknown) => void;
    handlers.create_tessoran_backup = () => new Promise((resolve) => (answer = resolve));
    open_backup_dialog();
    expect(backup_state.get().componentDialog).toMatchObject({ mode: "create", selected: ["config", "skills", "workspace", "sessions", "credentials"] });
    toggle_all_components();
    submit_component_dialog();
    expect(backup_state.get().componentDialog?.message).toEqual({ key: "app.no_backup_content_selected", detail: "" });
    expect(requests("create_tessoran_backup")).toEqual([]);
    toggle_component("sessions");
    toggle_component("config");
    submit_component_dialog();
    await flush();
    expect(backup_state.get()).toMatchObject({
      componentDialog: null,
      operation: "running",
      progress: { operation: "backup", state: "running", message: { key: "app.backup_in_progress" } },
    });
    expect(requests("create_tessoran_backup")).toEqual([{ backupScope: SCOPE, components: ["config", "sessions"] }]);
    open_backup_dialog(); // "Backup now" is off while it runs
    expect(backup_state.get().componentDialog).toBeNull();
    close_progress_dialog(); // and its progress cannot be closed
    expect(backup_state.get().progress?.state).toBe("running");

    answer({ message: "  " });
    await flush();
    expect(backup_state.get()).toMatchObject({
      operation: "success",
      progress: { state: "success", message: { key: "app.backup_completed_successfully", detail: "" } },
    });
    expect(requests("list_tessoran_backups")).toHaveLength(1);
    close_progress_dialog();
    expect(backup_state.get()).toMatchObject({ progress: null, operation: "idle" });
  });

  it("a failure shows the lead-in and the backend's text in the page and the progress", async () => {
    handlers.create_tessoran_backup = () => Promise.reject("backup script failed (exit code: 1)\n");
    open_backup_dialog();
    submit_component_dialog();
    await flush();
    const failed = { key: "app.failed_to_create_backup", detail: "backup script failed (exit code: 1)" };
    expect(backup_state.get()).toMatchObject({ operation: "error", operationMessage: failed, progress: { state: "error", message: failed } });
    expect(requests("list_tessoran_backups")).toEqual([]);
  });
});

describe("restoring", () => {
  const archive = listed("local", "r.tar.gz");

  it("offers what the archive holds, restores the ticks in the fixed order after the confirmation", async () => {
    handlers.inspect_tessoran_backup = () => Promise.resolve({ availableComponents: ["workspace", "config", "sessions"] });
    handlers.restore_tessoran_backup = () => Promise.resolve({ message: "Backup restored successfully." });
    await open_restore_dialog(archive);
    expect(backup_state.get().componentDialog).toMatchObject({ mode: "restore", loading: false, available: ["config", "workspace", "sessions"] });
    toggle_all_components();
    toggle_component("sessions");
    toggle_component("skills"); // not in the archive
    toggle_component("config");
    submit_component_dialog();
    expect(backup_state.get().restoreConfirm).toEqual({ archive, components: ["config", "sessions"] });
    expect(requests("restore_tessoran_backup")).toEqual([]);
    const run = confirm_restore();
    expect(backup_state.get()).toMatchObject({ restoreConfirm: null, restoringKey: "local:r.tar.gz", operation: "idle" });
    await run;
    expect(requests("restore_tessoran_backup")).toEqual([
      { fileName: "r.tar.gz", backupScope: SCOPE, archiveSource: "local", components: ["config", "sessions"] },
    ]);
    expect(backup_state.get()).toMatchObject({
      restoringKey: null,
      operation: "idle",
      operationMessage: { key: "", detail: "Backup restored successfully." },
      progress: { operation: "restore", state: "success" },
    });
  });

  it("an archive without contents offers nothing and asks for a choice; an inspect failure shows its text alone", async () => {
    handlers.inspect_tessoran_backup = () => Promise.resolve({ fileName: "r.tar.gz" });
    await open_restore_dialog(archive);
    expect(backup_state.get().componentDialog).toMatchObject({ available: [], selected: [] });
    submit_component_dialog();
    expect(backup_state.get().componentDialog?.message?.key).toBe("app.no_backup_content_selected");

    handlers.inspect_tessoran_backup = () => Promise.reject("backup file name is invalid");
    await open_restore_dialog(archive);
    expect(backup_state.get().componentDialog).toMatchObject({ loading: false, message: { key: "", detail: "backup file name is invalid" } });
  });

  it("a failed restore says why and frees the buttons", async () => {
    handlers.restore_tessoran_backup = () => Promise.reject("restore script failed");
    backup_state.update((state) => ({ ...state, restoreConfirm: { archive, components: ["config"] } }));
    await confirm_restore();
    const failed = { key: "app.failed_to_restore_backup", detail: "restore script failed" };
    expect(backup_state.get()).toMatchObject({ restoringKey: null, operationMessage: failed, progress: { state: "error", message: failed } });
  });
});

describe("deleting", () => {
  it("deletes the candidate after the confirmation and lists again; a failure keeps the list", async () => {
    let answer!: (value: unknown) => void;
    handlers.delete_tessoran_backup = () => new Promise((resolve) => (answer = resolve));
    ask_delete_backup(listed("local", "d.tar.gz"));
    const run = confirm_delete_backup();
    expect(backup_state.get()).toMatchObject({ deleteCandidate: null, deletingKey: "local:d.tar.gz" });
    open_backup_dialog(); // off while the delete runs
    expect(backup_state.get().componentDialog).toBeNull();
    answer({});
    await run;
    expect(backup_state.get()).toMatchObject({ deletingKey: null, operationMessage: { key: "app.backup_deleted_successfully", detail: "" } });
    expect(requests("delete_tessoran_backup")).toEqual([{ fileName: "d.tar.gz", backupScope: SCOPE }]);
    await flush();
    expect(requests("list_tessoran_backups")).toHaveLength(1);

    handlers.delete_tessoran_backup = () => Promise.reject("no such backup");
    ask_delete_backup(listed("local", "d.tar.gz"));
    await confirm_delete_backup();
    expect(backup_state.get()).toMatchObject({ deletingKey: null, operationMessage: { key: "app.failed_to_delete_backup", detail: "no such backup" } });
  });
});
