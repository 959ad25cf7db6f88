import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeBridge, install } from "../test/fake-bridge";
import { ModelsTab } from "./ModelsTab";
import { IDLE_LOGIN } from "./model-form";
import { model_form, model_login, open_add_model_dialog, pick_provider } from "./models-state";
import { start_model_form } from "../steps";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge((command) => Promise.resolve(command === "save_tessoran_models_config" ? { configPath: "/c" } : null));
  install(bridge);
  model_form.update(() => start_model_form());
  model_login.update(() => IDLE_LOGIN);
});
afterEach(() => {
  cleanup();
  install(undefined);
});

describe("Add Model by keyboard", () => {
  it("Enter in the credential presses Add Model; Enter in the paste field submits the callback only", async () => {
    render(<ModelsTab record={undefined} />);
    act(() => {
      open_add_model_dialog();
      pick_provider("kimi-coding");
    });
    const credential = document.getElementById("model-credential") as HTMLInputElement;
    fireEvent.change(credential, { target: { value: "sk-kimi-1" } });
    await act(async () => {
      fireEvent.keyDown(credential, { key: "Enter" });
    });
    expect(bridge.calls.map((call) => call.command)).toEqual(["prepare_tessoran_runtime", "save_tessoran_models_config"]);
    expect(model_form.get().addModelDialogOpen).toBe(false);

    bridge.calls = [];
    act(() => {
      open_add_model_dialog();
      model_login.update(() => ({ ...IDLE_LOGIN, status: "running", sessionId: "model-auth-1", awaitingInput: true, input: "code-1" }));
    });
    await act(async () => {
      fireEvent.keyDown(document.getElementById("model-login-input")!, { key: "Enter" });
    });
    expect(bridge.calls.map((call) => call.command)).toEqual(["submit_model_auth_login_session_input"]);
  });

  it("Escape cancels while nothing saves", () => {
    render(<ModelsTab record={undefined} />);
    act(() => open_add_model_dialog());
    fireEvent.keyDown(document.getElementById("add-model-dialog")!, { key: "Escape" });
    expect(model_form.get().addModelDialogOpen).toBe(false);
  });
});
