import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { App } from "../app/App";
import { app_state, initial_app_state } from "../app/app-state";
import { register_backend_listeners } from "../app/backend-events";
import { instance_records } from "../store";
import { FakeBridge, install } from "../test/fake-bridge";
import { open_add_instance_wizard } from "./wizard-actions";
import { wizard_state } from "./wizard-state";

let startAnswer: () => Promise<unknown>;

// One bridge for the whole file: the backend's listeners are registered once per page.
const bridge = new FakeBridge((command) => {
  if (command === "start_install" || command === "start_remote_install") return startAnswer();
  if (command === "load_tessoran_local_setup_snapshot") return Promise.resolve({ configExists: false });
  return Promise.reject("not in this test");
});

// The wizard's view loads lazily; loading it once up front keeps the first case within its time.
beforeAll(async () => {
  await import("./AddInstanceWizard");
}, 60_000);

beforeEach(() => {
  startAnswer = () => Promise.resolve({ runId: "run-7", targetOs: "linux", mode: "real", scriptPath: "/s" });
  bridge.calls = [];
  install(bridge);
  register_backend_listeners();
  app_state.update(() => initial_app_state());
  instance_records.update(() => []);
});

afterEach(() => {
  cleanup();
  install(undefined);
});

async function open_wizard() {
  render(<App />);
  await act(async () => open_add_instance_wizard());
  return screen.findByRole("dialog", { name: "Add New Brox" });
}

const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

describe("the wizard frame", () => {
  it("opens with focus in the name field; Enter continues only with a name; Escape does not close", async () => {
    const dialog = await open_wizard();
    const name = screen.getByLabelText("Brox Name") as HTMLInputElement;
    expect(document.activeElement).toBe(name);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(app_state.get().wizardOpen).toBe(true);
    fireEvent.change(name, { target: { value: "  " } });
    fireEvent.keyDown(name, { key: "Enter" });
    expect(wizard_state.get().step).toBe(0);
    fireEvent.change(name, { target: { value: "Lab" } });
    fireEvent.keyDown(name, { key: "Enter" });
    expect(wizard_state.get().step).toBe(1);
    expect(await screen.findByText("How do you want to install?")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });

  it("the type cards are a radio group; the key stays masked until the eye button shows it", async () => {
    await open_wizard();
    press("Continue →");
    const local = screen.getByRole("radio", { name: /Local Installation/ });
    expect(local.getAttribute("aria-checked")).toBe("true");
    fireEvent.keyDown(local, { key: "ArrowRight" });
    const cloud = screen.getByRole("radio", { name: /Cloud Server Install/ });
    expect(cloud.getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(cloud);
    fireEvent.change(screen.getByLabelText("Authentication Method"), { target: { value: "ssh" } });
    const key = screen.getByLabelText("SSH Private Key");
    const eye = screen.getByRole("button", { name: "Toggle key visibility" });
    expect([key.className, eye.getAttribute("aria-pressed")]).toEqual(["masked", "false"]);
    fireEvent.click(eye);
    expect([key.className, eye.getAttribute("aria-pressed")]).toEqual(["", "true"]);
    fireEvent.keyDown(cloud, { key: "ArrowLeft" });
    expect(wizard_state.get().installType).toBe("local");
  });

  it("the install step follows the run's events, then steps 3 to 7 continue to the finish", async () => {
    await open_wizard();
    press("Continue →");
    await act(async () => press("Continue →"));
    expect(bridge.calls.find((call) => call.command === "start_install")?.args).toEqual({
      request: { targetOs: expect.any(String), mode: "real" },
    });
    expect(screen.getByRole("button", { name: /^Installing\.+$/ })).toHaveProperty("disabled", true);
    act(() => {
      bridge.emit("install:log", { runId: "other", line: "not ours", tone: "info", stream: "stdout" });
      bridge.emit("install:step", { runId: "run-7", stepIndex: 2, stepTotal: 6, stepName: "deps", status: "running", progress: 40 });
      bridge.emit("install:log", { runId: "run-7", line: "\u001b[32mfetching\u001b[0m", tone: "info", stream: "stdout" });
    });
    expect(screen.getByText("40%")).toBeTruthy();
    const log = document.getElementById("wizard-log")!.textContent!;
    expect(log).toContain("fetching");
    expect(log).not.toContain("not ours");
    act(() => bridge.emit("install:done", { runId: "run-7", success: true, exitCode: 0 }));
    for (const step of [3, 4, 5, 6, 7]) {
      await act(async () => press("Continue →"));
      expect(wizard_state.get().step).toBe(step);
    }
    expect(screen.getByText("Role Setup")).toBeTruthy();
    await act(async () => press("Finish"));
    expect(app_state.get().wizardOpen).toBe(false);
    expect(instance_records.get()[0]?.card).toMatchObject({ id: "#LC-001", title: "My New Brox" });
    await act(() => new Promise((resolve) => setTimeout(resolve, 5)));
    expect(app_state.get().openInstance?.id).toBe("#LC-001");
    // Steps 5 and 6 draw every catalog skill and tool; a busy machine needs more than the default.
  }, 20_000);

  it("a refused start shows both warnings and keeps Continue disabled; Back and Continue start a new run", async () => {
    startAnswer = () => Promise.reject("the resource folder has no step scripts");
    await open_wizard();
    press("Continue →");
    await act(async () => press("Continue →"));
    const log = document.getElementById("wizard-log")!.textContent!;
    expect(log).toContain("Unable to start installation");
    expect(log).toContain("the resource folder has no step scripts");
    expect(screen.getByRole("button", { name: "Continue →" })).toHaveProperty("disabled", true);
    startAnswer = () => Promise.resolve({ runId: "run-8" });
    press("Back");
    await act(async () => press("Continue →"));
    expect(bridge.calls.filter((call) => call.command === "start_install")).toHaveLength(2);
    expect(wizard_state.get().install).toMatchObject({ runId: "run-8", status: "running" });
  });
});
