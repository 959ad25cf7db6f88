import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { app_state, initial_app_state } from "../app/app-state";
import { start_channel_form } from "../steps";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { ChannelTab } from "./ChannelTab";
import { channel_form, pick_channel } from "./channel-state";

const record: InstanceRecord = {
  id: "r1",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  systemInfo: { os: "Windows 11" },
  connection: {},
  channel: { settingsByProvider: { telegram: { botToken: "123456:ABCDEFGHIJKL" }, discord: { token: "abc" } } },
};

beforeEach(() => {
  install(new FakeBridge(() => Promise.resolve(null)));
  instance_records.update(() => [record]);
  app_state.update(() => ({ ...initial_app_state(), openInstance: record.card! }));
  channel_form.update(() => start_channel_form());
});
afterEach(() => {
  cleanup();
  install(undefined);
});

describe("the Channel tab", () => {
  it.each([["Enter"], [" "]])("opens a card's channel in Add Channel on %j; secrets stay masked", (key) => {
    const view = render(<ChannelTab record={record} />);
    expect(view.container.textContent).toContain("1234...IJKL");
    expect(view.container.textContent).not.toContain("abc");
    const card = view.container.querySelector('[data-channel="discord"]')!;
    fireEvent.keyDown(card, { key });
    expect(channel_form.get()).toMatchObject({ selectedProviderId: "discord", showAddChannelDialog: true });
    expect((document.getElementById("channel-type-select") as HTMLSelectElement).value).toBe("discord");
  });

  it("iMessage on a Windows target cannot be added and says why", () => {
    render(<ChannelTab record={record} />);
    act(() => {
      channel_form.update((state) => ({ ...state, showAddChannelDialog: true }));
      pick_channel("imessage");
    });
    expect((document.getElementById("add-channel-submit") as HTMLButtonElement).disabled).toBe(true);
    expect(document.getElementById("channel-hint")!.textContent).toBe(
      "iMessage (Legacy) is macOS-only. Use BlueBubbles when the current machine is not macOS.",
    );
  });
});
