import { describe, expect, it } from "vitest";
import { DefaultChannelProvider, DefaultToolProvider } from "../catalog/channels-tools";
import { ModelProvidersInDisplayOrder } from "../catalog/model-providers";
import { create_store } from "../common/store";
import {
  add_custom_model,
  choose_auth_option,
  choose_model_provider,
  current_auth_option,
  current_provider_form,
  lay_over_setting_values,
  reset_step_state,
  select_setting_provider,
  set_model_form_field,
  set_role_text,
  set_setting_value,
  start_model_form,
  start_step_state,
  toggle_model,
  update_step,
  type StepState,
} from "./index";

describe("start values", () => {
  it("start at the first provider with all its models, every badge pending and empty role texts", () => {
    const state = start_step_state();
    const first = ModelProvidersInDisplayOrder[0]!;
    expect(state.models.selectedProviderId).toBe(first.id);
    expect(state.models.selectedModelIds).toEqual(first.models.map((m) => m.id));
    expect(new Set(Object.values(state.models.providerStatus))).toEqual(new Set(["pending"]));
    expect(state.channel.selectedProviderId).toBe(DefaultChannelProvider.id);
    expect(state.channel.values.slack?.mode).toBe("socket");
    expect(state.tools.selectedProviderId).toBe(DefaultToolProvider.id);
    expect(state.skills.selectedCategory).toBe("all");
    expect(state.role).toEqual({ name: "", title: "", responsibilities: "", traits: "" });
  });

  it("reset puts back every part, whatever was changed", () => {
    const store = create_store<StepState>(start_step_state());
    update_step("models", (m) => toggle_model(choose_model_provider(m, "anthropic"), "claude-opus-4-6"), store);
    update_step("channel", (c) => set_setting_value(c, "slack", "mode", "http"), store);
    update_step("role", (r) => set_role_text(r, "name", "Researcher"), store);
    update_step("skills", (s) => ({ ...s, installedSkillIds: ["weather"] }), store);
    expect(store.get().models.selectedProviderId).toBe("anthropic");
    reset_step_state(store);
    expect(store.get()).toEqual(start_step_state());
  });
});

describe("model form edits", () => {
  it("a provider chosen by hand selects all its models and forgets the apply; a fill keeps the selection", () => {
    const base = { ...start_model_form(), selectedModelIds: ["x"], applyStatus: "error" as const, applyMessage: "m" };
    const byHand = choose_model_provider(base, "anthropic");
    expect(byHand.selectedModelIds).toEqual(["claude-opus-4-6", "claude-sonnet-4-5", "claude-haiku-4-5"]);
    expect([byHand.applyStatus, byHand.applyMessage]).toEqual(["idle", ""]);
    const byFill = choose_model_provider(base, "anthropic", false);
    expect([byFill.selectedProviderId, byFill.selectedModelIds, byFill.applyStatus]).toEqual(["anthropic", ["x"], "error"]);
    expect(choose_model_provider(base, "no-such-provider")).toBe(base);
  });

  it.each([
    ["none", "", "http://localhost:4000/v1"],
    ["api-key", "secret", "http://localhost:4000/v1"],
  ])("choosing the %s option keeps or clears the credential", (option, credential, baseUrl) => {
    let state = choose_model_provider(start_model_form(), "custom-provider");
    state = set_model_form_field(state, "credential", "secret");
    state = set_model_form_field(state, "baseUrl", "http://typed");
    state = choose_auth_option(state, option);
    expect(current_auth_option(state).id).toBe(option);
    expect(current_provider_form(state)).toMatchObject({ credential, baseUrl });
  });

  it("toggles models and adds a custom one only with both id and name", () => {
    let state = choose_model_provider(start_model_form(), "custom-provider");
    state = toggle_model(state, "your-model-id");
    expect(state.selectedModelIds).toEqual([]);
    state = set_model_form_field(state, "customModelId", " my-model ");
    expect(add_custom_model(state)).toBe(state);
    state = add_custom_model(set_model_form_field(state, "customModelName", "Mine"));
    expect(state.selectedModelIds).toEqual(["my-model"]);
    expect(current_provider_form(state)).toMatchObject({ customModelId: "", customModelName: "" });
  });
});

describe("setting forms", () => {
  it("edits and selections forget the last save; snapshot values lay over the defaults", () => {
    let channel = { ...start_step_state().channel, saveState: "success" as const, saveMessage: "Saved" };
    channel = set_setting_value(channel, "telegram", "botToken", "t");
    expect([channel.saveState, channel.saveMessage, channel.values.telegram?.botToken]).toEqual(["idle", "", "t"]);
    channel = lay_over_setting_values(channel, { slack: { botToken: "b" } });
    expect(channel.values.slack).toMatchObject({ mode: "socket", botToken: "b" });
    expect(select_setting_provider({ ...channel, saveState: "error" }, "slack").saveState).toBe("idle");
  });
});
