import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { close_instance, open_instance } from "../app/actions";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceCard } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import InstanceWorkspace from "./InstanceWorkspace";
import { dashboard_state } from "./dashboard-state";
import { upgrade_dialog } from "./upgrade";

const card: InstanceCard = {
  id: "#LC-001",
  title: "Local Node 01",
  ip: "127.0.0.1",
  location: "",
  status: "ONLINE",
  metricLabel: "STATUS",
  metricValue: "ONLINE",
  theme: "leaf",
};

beforeEach(() => {
  install(new FakeBridge(() => new Promise(() => {})));
  app_state.update(() => initial_app_state());
  instance_records.update(() => [
    { id: "r", installType: "local", card, brox: { name: "Local Node 01" }, connection: { host: "127.0.0.1" } },
  ]);
  open_instance(card);
});

afterEach(() => {
  cleanup();
  close_instance();
  install(undefined);
});

const tab = (id: string) => document.getElementById(`tab-${id}`)!;

describe("the workspace", () => {
  it("moves between tabs whose status badges come from different hooks", async () => {
    render(<InstanceWorkspace card={card} />);
    for (const id of ["models", "skills", "channel", "tools", "models"]) {
      await act(async () => fireEvent.click(tab(id)));
      expect(await screen.findByRole("tabpanel")).toHaveProperty("dataset.tab", id);
      expect(document.getElementById("header-status-chip")).not.toBeNull();
    }
    // Each tab's view loads when first shown: on a busy machine that takes longer than the default.
  }, 20_000);

  it("moves along the tab list with the arrow keys without choosing; a press chooses", async () => {
    render(<InstanceWorkspace card={card} />);
    expect(screen.getAllByRole("tab")).toHaveLength(10);
    expect(document.getElementById("workspace-subtitle")!.textContent).toBe("Local Node 01 | Local Machine | 127.0.0.1");
    expect(document.getElementById("service-word")!.textContent).toContain("Loading");
    tab("dashboard").focus();
    fireEvent.keyDown(tab("dashboard"), { key: "ArrowUp" });
    expect(document.activeElement).toBe(tab("uninstall"));
    fireEvent.keyDown(tab("uninstall"), { key: "ArrowDown" });
    fireEvent.keyDown(tab("dashboard"), { key: "ArrowDown" });
    expect(document.activeElement).toBe(tab("agents"));
    expect(app_state.get().workspaceTab).toBe("dashboard");
    for (let i = 0; i < 5; i += 1) fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(tab("command"));
    await act(async () => fireEvent.click(tab("command")));
    expect(app_state.get().workspaceTab).toBe("command");
    expect(await screen.findByText("Command Execution")).toBeTruthy();
    expect((document.getElementById("command-input") as HTMLInputElement).placeholder).toBe("systemctl status tessoran --no-pager");
  });

  it("closes the token bubble on Escape and on a press outside it", () => {
    render(<InstanceWorkspace card={card} />);
    const help = document.getElementById("token-help-button")!;
    fireEvent.click(help);
    expect(document.getElementById("token-help")).not.toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.getElementById("token-help")).toBeNull();
    fireEvent.click(help);
    fireEvent.pointerDown(document.getElementById("token-help")!);
    expect(document.getElementById("token-help")).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(document.getElementById("token-help")).toBeNull();
  });

  it("lets Escape cancel the upgrade question but not the running upgrade", () => {
    act(() => dashboard_state.update((view) => ({ ...view, data: { ...view.data, latestRuntimeVersion: "V2.0", updateAvailable: true, lastUpdatedMs: 1 } })));
    render(<InstanceWorkspace card={card} />);
    fireEvent.click(screen.getByText("Update available: v2.0"));
    const dialog = screen.getByRole("dialog", { name: "Upgrade Tessoran" });
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(upgrade_dialog.get()).toBeNull();
    fireEvent.click(screen.getByText("Update available: v2.0"));
    fireEvent.click(screen.getByText("I have backed up — start upgrade"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(upgrade_dialog.get()?.phase).toBe("running");
    expect(screen.getByText("The upgrade is still running. Its result shows here when it ends.")).toBeTruthy();
    expect((screen.getByText("Update available: v2.0") as HTMLButtonElement).disabled).toBe(true);
  });
});
