import { beforeEach, describe, expect, it } from "vitest";
import { app_state, initial_app_state } from "../app/app-state";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { activeInstanceScope, current_remote_connection } from "./connection";
import { start_wizard_state, wizard_state } from "./wizard-state";

const vpsCard = { id: "#CV-001", title: "Cloud", ip: "h", location: "", status: "ONLINE", metricLabel: "STATUS", metricValue: "ONLINE", theme: "globe" };
const vps: InstanceRecord = {
  id: "r-vps",
  installType: "vps",
  card: vpsCard,
  connection: { host: "h", sshPort: 2200, port: 2200, username: "ops", authMethod: "ssh", sshPrivateKey: "KEY" },
};

beforeEach(() => {
  app_state.update(() => initial_app_state());
  instance_records.update(() => [vps]);
  wizard_state.update(() => start_wizard_state("en-US"));
});

describe("where the steps work", () => {
  it("this machine by default, with a scope made of the wizard's defaults", () => {
    expect(current_remote_connection()).toBeNull();
    expect(activeInstanceScope()).toBe("local:local:22:root");
  });

  it("the wizard's server as typed, both secrets whatever the method; a port that is no number is left out", () => {
    wizard_state.update((s) => ({ ...s, installType: "vps", host: " h2 ", sshPort: "x", username: "", password: "pw", privateKey: "K" }));
    expect(current_remote_connection()).toEqual({ host: " h2 ", username: "", authMethod: "password", password: "pw", sshPrivateKey: "K" });
    expect(activeInstanceScope()).toBe("vps:h2:x:default");
  });

  it("the open cloud-server instance comes first", () => {
    wizard_state.update((s) => ({ ...s, installType: "vps", host: "other" }));
    app_state.update((s) => ({ ...s, openInstance: vpsCard }));
    expect(current_remote_connection()).toEqual({ host: "h", port: 2200, username: "ops", authMethod: "ssh", sshPrivateKey: "KEY" });
    expect(activeInstanceScope()).toBe("r-vps");
  });
});
