import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { app_state, initial_app_state } from "../app/app-state";
import { start_skills_state } from "../steps";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { FakeBridge, install } from "../test/fake-bridge";
import { SkillsTab } from "./SkillsTab";
import { token_save_running } from "./skills-actions";
import { skills_form } from "./skills-state";

const record: InstanceRecord = {
  id: "r1",
  installType: "local",
  card: { id: "#LC-001", title: "Local", ip: "127.0.0.1", location: "", status: "ONLINE", metricLabel: "", metricValue: "", theme: "leaf" },
  connection: {},
};

let saves: ((value: unknown) => void)[] = [];

beforeEach(() => {
  saves = [];
  install(
    new FakeBridge((command) =>
      command === "save_mossket_token"
        ? new Promise((resolve) => saves.push(resolve))
        : Promise.resolve({ cliAvailable: false, configured: false, accountLabel: null, message: "No saved Mossket token detected." }),
    ),
  );
  instance_records.update(() => [record]);
  app_state.update(() => ({ ...initial_app_state(), openInstance: record.card! }));
  skills_form.update(() => start_skills_state());
  token_save_running.update(() => false);
});
afterEach(() => {
  cleanup();
  install(undefined);
});

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

describe("the registry-token dialog", () => {
  it("Enter in the token saves; while saving Escape and × do nothing; the answer closes it with its note", async () => {
    render(<SkillsTab />);
    await act(async () => fireEvent.click(byId("skills-token")));
    const input = byId<HTMLInputElement>("token-input");
    expect(byId("token-save")).toHaveProperty("disabled", true);
    fireEvent.change(input, { target: { value: "tok-1" } });
    await act(async () => fireEvent.keyDown(input, { key: "Enter" }));
    expect(saves).toHaveLength(1);
    expect(byId("token-save").textContent).toBe("Saving...");
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.click(byId("token-dialog-x"));
    expect(byId("mossket-token-dialog")).not.toBeNull();
    await act(async () => saves[0]!({ configured: true, accountLabel: null, message: "Mossket token saved." }));
    expect(byId("mossket-token-dialog")).toBeNull();
    expect(byId("skills-note").textContent).toBe("Mossket token saved.");
  });

  it("Escape closes it while nothing runs", async () => {
    render(<SkillsTab />);
    await act(async () => fireEvent.click(byId("skills-token")));
    fireEvent.keyDown(byId("token-input"), { key: "Escape" });
    expect(byId("mossket-token-dialog")).toBeNull();
    expect(skills_form.get().tokenDialog).toMatchObject({ open: false, input: "" });
  });
});
