import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { UninstallTab } from "../uninstall/UninstallTab";
import { initial_uninstall_state, uninstall_state } from "../uninstall/uninstall-state";
import { BackupTab } from "./BackupTab";
import { backup_state, initial_backup_state, type BackupState, type ListedBackup } from "./backup-state";

const record: InstanceRecord = {
  id: "rec-1",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  connection: {},
};
const archive = (fileName: string, availableComponents: string[]): ListedBackup =>
  ({ fileName, filePath: `/b/${fileName}`, createdAtMs: 0, sizeBytes: 1536, availableComponents, source: "local" }) as ListedBackup;

let bridge: FakeBridge;
const dialog = () => document.querySelector<HTMLElement>("[role=dialog]");
const key = (name: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key: name });

beforeEach(() => {
  bridge = new FakeBridge(() => new Promise(() => {}));
  install(bridge);
  instance_records.update(() => [record]);
  app_state.update(() => ({ ...initial_app_state(), openInstance: record.card! }));
  backup_state.update(() => initial_backup_state());
  uninstall_state.update(() => initial_uninstall_state());
});
afterEach(() => {
  cleanup();
  install(undefined);
});

describe("the Backup tab", () => {
  it("shows each archive's size and contents: none as N/A with its hint, all five as one badge", () => {
    backup_state.update((state) => ({
      ...state,
      backups: [
        archive("none.tar.gz", []),
        archive("all.tar.gz", ["config", "skills", "workspace", "sessions", "credentials"]),
        archive("two.tar.gz", ["sessions", "config"]),
      ],
    }));
    const view = render(<BackupTab />);
    const row = (name: string) => view.container.querySelector<HTMLElement>(`[data-backup-key="local:${name}"]`)!;
    expect(row("none.tar.gz").textContent).toContain("1.5 KB");
    expect(row("none.tar.gz").querySelector<HTMLElement>(".backup-no-contents")!.dataset.tip).toBe("This backup does not expose content metadata yet.");
    expect([...row("all.tar.gz").querySelectorAll(".backup-component")].map((badge) => badge.textContent)).toEqual(["All data"]);
    expect([...row("two.tar.gz").querySelectorAll<HTMLElement>(".backup-component")].map((badge) => badge.dataset.tip)).toEqual([
      "Configuration Files: Gateway config and environment files used to boot Tessoran.",
      "Session Data: Conversation history, routing state, and session transcripts.",
    ]);
  });

  it.each<[string, Partial<BackupState>, string]>([
    ["restore", { restoreConfirm: { archive: archive("r.tar.gz", ["config"]), components: ["config"] } }, "backup-restore-cancel"],
    ["delete", { deleteCandidate: archive("d.tar.gz", ["config"]) }, "backup-delete-cancel"],
  ])("the %s confirmation opens on Cancel, Enter confirms nothing and Escape cancels", (_name, open, cancelId) => {
    backup_state.update((state) => ({ ...state, ...open }));
    render(<BackupTab />);
    expect(document.activeElement?.id).toBe(cancelId);
    key("Enter");
    expect(bridge.calls).toEqual([]);
    act(() => void key("Escape"));
    expect(dialog()).toBeNull();
    expect(backup_state.get()).toMatchObject({ restoreConfirm: null, deleteCandidate: null });
  });

  it("the progress takes no Escape while it runs, and offers Confirm once it has ended", () => {
    backup_state.update((state) => ({
      ...state,
      operation: "running",
      progress: { operation: "backup", state: "running", message: { key: "app.backup_in_progress", detail: "" } },
    }));
    render(<BackupTab />);
    key("Escape");
    expect(dialog()?.querySelectorAll("button")).toHaveLength(0);
    act(() =>
      backup_state.update((state) => ({
        ...state,
        operation: "error",
        operationMessage: { key: "app.failed_to_create_backup", detail: "disk full" },
        progress: { operation: "backup", state: "error", message: { key: "app.failed_to_create_backup", detail: "disk full" } },
      })),
    );
    expect(document.getElementById("backup-progress-message")!.textContent).toBe("Failed to create backup. disk full");
    act(() => void key("Escape"));
    expect(dialog()).toBeNull();
    expect(backup_state.get().operation).toBe("idle");
  });
});

describe("the Uninstall tab", () => {
  it("confirms on Cancel first, and the question keeps the record on Escape", () => {
    uninstall_state.update((state) => ({ ...state, confirmOpen: true }));
    const view = render(<UninstallTab card={record.card!} record={record} />);
    expect(document.activeElement?.id).toBe("uninstall-cancel");
    key("Enter");
    expect(bridge.calls).toEqual([]);
    expect(dialog()?.textContent).toContain("Target type: Local Machine");
    act(() =>
      uninstall_state.update(() => ({
        ...initial_uninstall_state(),
        state: "success",
        progress: { state: "success", progress: 100, message: { key: "app.uninstall_completed", detail: "" } },
        question: record,
      })),
    );
    expect(view.baseElement.querySelector("#uninstall-percent")!.textContent).toBe("100%");
    expect(document.activeElement?.id).toBe("uninstall-keep-record");
    act(() => void key("Escape"));
    expect(instance_records.get()).toEqual([record]);
    expect(app_state.get().openInstance).toBeNull();
  });
});
