import { useId } from "react";
import { Dialog } from "../common/Dialog";
import { draw_phrase, is_empty_phrase } from "../common/phrase";
import { use_store } from "../common/store";
import { Tip } from "../common/Tip";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import type { AgentEntry, InstanceRecord } from "../store/records";
import { configured_channels, configured_model_providers, form_complete, model_candidates } from "./agent-rules";
import {
  agents_state,
  ask_delete_agent,
  choose_agent_provider,
  close_agent_dialog,
  open_picker,
  remove_linked_channel,
  set_form_field,
  submit_agent,
} from "./agents-state";
import { useChannelLabel } from "./channel-labels";

function Field({ id, label, hint, children }: { id: string; label: string; hint: React.ReactNode; children: React.ReactNode }) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children}
      <p className="hint" id={`${id}-hint`}>
        {hint}
      </p>
    </div>
  );
}

/** "Add Agent" and "Edit Agent". */
export function AgentDialog({ record, agents }: { record: InstanceRecord | undefined; agents: readonly AgentEntry[] }) {
  const { t } = useLanguage();
  const state = use_store(agents_state);
  const label = useChannelLabel(record, agents);
  const linkedId = useId();
  const { form, mode } = state;
  const creating = state.dialogState === "creating";
  const providers = configured_model_providers(record);
  const models = model_candidates(record, form.modelProvider);
  const channels = configured_channels(record);
  const primary = creating ? "app.creating_agent" : mode === "edit" ? "app.save_agent" : "app.create_agent";
  return (
    <Dialog
      id="agent-dialog"
      className="wide"
      title={t(mode === "edit" ? "app.edit_agent" : "app.add_agent")}
      buttons={[
        ...(mode === "edit"
          ? [{ label: t("app.delete_agent"), role: "danger" as const, onPress: ask_delete_agent, disabled: creating, id: "agent-delete" }]
          : []),
        { label: t("app.cancel"), role: "close", onPress: close_agent_dialog, disabled: creating, id: "agent-cancel" },
        { label: t(primary), role: "primary", onPress: () => void submit_agent(), disabled: creating || !form_complete(form), id: "agent-submit" },
      ]}
    >
      <div className="agent-form">
        <Field
          id="agent-name"
          label={t("app.agent_name_id")}
          hint={
            <>
              {t("app.used_for_workspace_path_and_runtime_identifier")} <span id="agent-name-chars">{t("app.agents_name_characters_hint")}</span>
            </>
          }
        >
          <input
            id="agent-name"
            type="text"
            placeholder="main-researcher"
            aria-describedby="agent-name-hint"
            value={form.agentName}
            onChange={(event) => set_form_field("agentName", event.target.value)}
          />
        </Field>
        <Field id="agent-role" label={t("app.role_setting")} hint={t("app.defines_the_agent_s_capability_boundaries_and_behavior_profile")}>
          <textarea
            id="agent-role"
            rows={2}
            placeholder={t("app.define_this_agent_s_mission_expertise_and_boundaries")}
            value={form.role}
            onChange={(event) => set_form_field("role", event.target.value)}
          />
        </Field>
        <Field id="agent-appellation" label={t("app.role_appellation")} hint={t("app.how_users_should_call_this_agent_during_chat")}>
          <input
            id="agent-appellation"
            type="text"
            placeholder={t("app.how_users_should_call_this_agent_in_conversations")}
            value={form.appellation}
            onChange={(event) => set_form_field("appellation", event.target.value)}
          />
        </Field>
        <div className="agent-form-pair">
        <div className="field">
          <label htmlFor="agent-provider">{t("app.default_model_provider")}</label>
          <select
            id="agent-provider"
            disabled={providers.length === 0}
            value={providers.length ? form.modelProvider : ""}
            onChange={(event) => choose_agent_provider(event.target.value)}
          >
            {providers.length === 0 && <option value="">{t("app.n_a")}</option>}
            {providers.map((provider) => (
              <option key={provider.id} value={provider.id}>
                {t(provider.label)}
              </option>
            ))}
          </select>
        </div>
        <div className="field">
          <label htmlFor="agent-model">{t("app.default_model")}</label>
          <select
            id="agent-model"
            disabled={models.length === 0}
            value={models.length ? form.modelId : ""}
            onChange={(event) => set_form_field("modelId", event.target.value)}
          >
            {models.length === 0 && <option value="">{t("app.n_a")}</option>}
            {models.map((model) => (
              <option key={model} value={model}>
                {model}
              </option>
            ))}
          </select>
        </div>
        </div>
        <div className="agent-linked" role="group" aria-labelledby={linkedId}>
          <div className="agent-linked-head">
            <span id={linkedId}>{t("app.linked_channel_object")}</span>
            <button type="button" id="agent-link-add" className="button" disabled={channels.length === 0} onClick={open_picker}>
              {t("app.add")}
            </button>
          </div>
          {channels.length === 0 ? (
            <p className="hint">{t("app.no_configured_channels_yet")}</p>
          ) : form.linkedChannelProviders.length === 0 ? (
            <p className="hint">{t("app.no_linked_channels_selected")}</p>
          ) : (
            <div className="agent-tags">
              {form.linkedChannelProviders.map((channelId) => (
                <span key={channelId} className="agent-tag" data-channel={channelId}>
                  <TokenText text={label(channelId)} />
                  <Tip text={t("app.remove_linked_channel")}>
                    <button type="button" aria-label={t("app.remove_linked_channel")} onClick={() => remove_linked_channel(channelId)}>
                      ×
                    </button>
                  </Tip>
                </span>
              ))}
            </div>
          )}
          <p className="hint">{t("app.channel_binding_is_optional_you_can_create_the_agent_first_and_bind_it_later")}</p>
        </div>
        <label className="agent-check">
          <input type="checkbox" id="agent-isolated" checked={form.isolated} onChange={(event) => set_form_field("isolated", event.target.checked)} />
          <span>
            <strong>{t("app.independent_agent")}</strong>
            <span className="hint">{t("app.use_an_isolated_workspace_identity_and_long_term_memory_for_this_agent")}</span>
          </span>
        </label>
        {!is_empty_phrase(state.dialogMessage) && (
          <p id="agent-dialog-message" className={`message${state.dialogState === "error" ? " error" : ""}`} role="status">
            <TokenText text={draw_phrase(state.dialogMessage, t)} />
          </p>
        )}
      </div>
    </Dialog>
  );
}
