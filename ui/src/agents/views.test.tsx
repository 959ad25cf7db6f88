import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { app_state, initial_app_state } from "../app/app-state";
import { load_ui_messages } from "../i18n/translate";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { AgentsTab } from "./AgentsTab";
import { agents_state, open_add_agent, reset_agents } from "./agents-state";

const record: InstanceRecord = {
  id: "rec-1",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  connection: {},
  channel: { provider: "telegram", settings: { chatId: "-100" }, providerStatus: { telegram: "success", slack: "success" } },
};

let bridge: FakeBridge;
const byId = (id: string) => document.getElementById(id) as HTMLElement;

beforeAll(() => load_ui_messages("en-US"));
beforeEach(() => {
  bridge = new FakeBridge(() => new Promise(() => undefined));
  install(bridge);
  instance_records.update(() => [record]);
  app_state.update(() => ({ ...initial_app_state(), openInstance: record.card! }));
  reset_agents();
});
afterEach(() => {
  cleanup();
  install(undefined);
});

describe("the Agents tab", () => {
  it("a card opens its details; its status button opens the edit dialog instead", () => {
    const view = render(<AgentsTab record={record} />);
    const card = view.container.querySelector<HTMLElement>('[data-agent="main"]')!;
    expect(card.textContent).toContain("default (no explicit rules)");
    fireEvent.keyDown(card, { key: " " });
    expect(byId("agent-details").textContent).toContain("Default Tessoran assistant agent.");
    fireEvent.click(byId("agent-details-close"));
    fireEvent.click(card.querySelector(".agent-status")!);
    expect(agents_state.get()).toMatchObject({ dialogOpen: true, mode: "edit", details: null });
    expect(byId("agent-dialog").getAttribute("role")).toBe("dialog");
  });

  it("Add Agent without a configured provider: N/A and disabled; the picker ticks and confirms channels", () => {
    render(<AgentsTab record={record} />);
    act(() => open_add_agent());
    const provider = byId("agent-provider") as HTMLSelectElement;
    expect(provider.disabled).toBe(true);
    expect(provider.textContent).toBe("N/A");
    expect(byId("agent-submit")).toHaveProperty("disabled", true);
    expect(byId("agent-dialog").textContent).toContain("Telegram（-100）");

    fireEvent.click(byId("agent-link-add"));
    const slack = byId("agent-channel-picker").querySelector<HTMLInputElement>('[data-channel="slack"] input')!;
    fireEvent.click(slack);
    fireEvent.click(byId("agent-picker-confirm"));
    expect(agents_state.get().form.linkedChannelProviders).toEqual(["telegram", "slack"]);
    expect(document.getElementById("agent-channel-picker")).toBeNull();
  });

  it("the delete confirmation opens on Cancel, and neither Enter nor Escape deletes", () => {
    render(<AgentsTab record={record} />);
    act(() => open_add_agent());
    act(() => agents_state.update((state) => ({ ...state, deleteTarget: "main" })));
    const cancel = byId("agent-delete-cancel");
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(cancel, { key: "Enter" });
    expect(bridge.calls).toEqual([]);
    act(() => agents_state.update((state) => ({ ...state, deleteState: "deleting" })));
    fireEvent.keyDown(byId("agent-delete-dialog"), { key: "Escape" });
    expect(agents_state.get().deleteTarget).toBe("main");
  });
});
