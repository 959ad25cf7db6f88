import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { press_all_broxs, show_view } from "../app/actions";
import { App } from "../app/App";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { card_texts } from "./card-text";
import { find_by_data } from "../common/find-by-data";

const card = (id: string, part: Partial<InstanceCard> = {}): InstanceCard => ({
  id,
  title: `Node ${id}`,
  ip: "127.0.0.1",
  location: "This Machine",
  status: "ONLINE",
  metricLabel: "STATUS",
  metricValue: "ONLINE",
  theme: "leaf",
  ...part,
});

const rec = (id: string, c: InstanceCard, part: Partial<InstanceRecord> = {}): InstanceRecord => ({
  id,
  status: "running",
  installType: "local",
  card: c,
  connection: { host: "127.0.0.1" },
  ...part,
});

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge(() => Promise.resolve(null));
  install(bridge);
  app_state.update(() => initial_app_state());
  instance_records.update(() => [
    rec("a", card("#LC-001")),
    rec("b", card("#CV-001", { status: "OFFLINE", theme: "globe", ip: "10.0.0.9" }), { installType: "vps", connection: { host: " 10.0.0.9 " } }),
    rec("c", card("#CV-002", { metricValue: "uninstalled", ip: "192.0.2.10" }), { installType: "vps" }),
  ]);
});

afterEach(() => {
  cleanup();
  install(undefined);
});

const cardOf = (id: string) => find_by_data("data-card-id", id)!;
const gearOf = (id: string) => cardOf(id).querySelector<HTMLButtonElement>(".gear-button")!;

describe("card_texts", () => {
  it.each([
    ["online", card("#1"), rec("1", card("#1")), "ONLINE", "app.connect", "127.0.0.1"],
    ["offline", card("#1", { status: "OFFLINE", ip: "" }), undefined, "OFFLINE", "app.wake_node", "127.0.0.1"],
    ["uninstalled by its card, any case", card("#1", { metricValue: " uninstalled " }), undefined, "app.uninstalled", "app.reinstall", "127.0.0.1"],
    ["uninstalled by its record", card("#1"), rec("1", card("#1"), { status: "uninstalled" }), "app.uninstalled", "app.reinstall", "127.0.0.1"],
    ["a cloud server shows its host", card("#1", { ip: "" }), rec("1", card("#1"), { installType: "vps", connection: { host: " h " } }), "ONLINE", "app.connect", "h"],
    ["a cloud server without a host", card("#1", { ip: "" }), rec("1", card("#1"), { installType: "vps", connection: {} }), "ONLINE", "app.connect", "N/A"],
  ])("%s", (_, c, r, status, action, host) => {
    expect(card_texts(c, r)).toMatchObject({ statusLabel: status, actionLabel: action, host });
  });
});

describe("the instance list", () => {
  it("opens an instance from its card with Enter or Space, and All Broxs closes it", async () => {
    render(<App />);
    expect(document.getElementById("app-root")!.dataset.ready).toBe("true");
    fireEvent.keyDown(cardOf("#CV-001"), { key: " " });
    expect(app_state.get()).toMatchObject({ openInstance: { id: "#CV-001" }, workspaceTab: "dashboard", openGeneration: 1 });
    // The workspace is its own chunk, loaded (and in tests transformed) on first opening.
    expect(await screen.findByText("Dashboard Overview", undefined, { timeout: 10_000 })).toBeTruthy();
    act(() => show_view("logs"));
    act(() => press_all_broxs());
    expect(app_state.get().openInstance?.id).toBe("#CV-001");
    act(() => press_all_broxs());
    expect(app_state.get().openInstance).toBeNull();
    fireEvent.keyDown(cardOf("#LC-001"), { key: "Enter" });
    expect(app_state.get().openInstance?.id).toBe("#LC-001");
  }, 20_000);

  it("asks to reinstall an uninstalled instance instead of opening it", async () => {
    render(<App />);
    fireEvent.click(cardOf("#CV-002"));
    expect(app_state.get().openInstance).toBeNull();
    const dialog = screen.getByRole("dialog", { name: "Uninstall Brox" });
    expect(dialog.textContent).toContain("Target type: Remote Cloud Server");
    fireEvent.click(screen.getByText("Reinstall now"));
    await vi.waitFor(() =>
      expect(app_state.get()).toMatchObject({ wizardOpen: true, uninstalled: null, reinstall: { recordId: "c" } }),
      { timeout: 10_000 },
    );
  });

  it("opens one gear menu at a time, closes it on a click elsewhere, and deletes only after the confirmation", () => {
    render(<App />);
    fireEvent.click(gearOf("#LC-001"));
    fireEvent.click(gearOf("#CV-001"));
    expect(document.querySelectorAll('[role="menu"]')).toHaveLength(1);
    expect(cardOf("#CV-001").querySelector('[role="menu"]')).toBeTruthy();
    expect(app_state.get().openInstance).toBeNull();
    fireEvent.click(document.body);
    expect(document.querySelector('[role="menu"]')).toBeNull();

    fireEvent.click(gearOf("#CV-001"));
    expect(document.activeElement?.getAttribute("role")).toBe("menuitem");
    fireEvent.click(document.activeElement!);
    const dialog = screen.getByRole("dialog", { name: "Delete Brox" });
    expect(dialog.textContent).toContain("Node #CV-001");
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(instance_records.get()).toHaveLength(3);
    expect(document.activeElement).toBe(gearOf("#CV-001"));

    fireEvent.click(gearOf("#CV-001"));
    fireEvent.click(document.activeElement!);
    fireEvent.click(screen.getByText("Delete"));
    expect(instance_records.get().map((r) => r.id)).toEqual(["a", "c"]);
    expect(cardOf("#CV-001")).toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});
