import type { KeyboardEvent } from "react";
import { draw_phrase, is_empty_phrase } from "../common/phrase";
import { use_store } from "../common/store";
import { NAME_SEPARATORS, Token, TokenText } from "../common/Token";
import { useLanguage, usePart } from "../i18n/use-language";
import type { AgentEntry, InstanceRecord } from "../store/records";
import {
  agent_setting_text,
  associated_channel_label,
  binding_chips,
  default_model_text,
  follow_details,
  model_provider_label,
  shown_agents,
} from "./agent-rules";
import { AgentChannelPicker } from "./AgentChannelPicker";
import { AgentDetails } from "./AgentDetails";
import { AgentDialog } from "./AgentDialog";
import { agents_state, open_add_agent, open_edit_agent, show_agent_details } from "./agents-state";
import { DeleteAgentDialog } from "./DeleteAgentDialog";
import "./agents.css";

function useShownAgents(record: InstanceRecord | undefined): readonly AgentEntry[] {
  const { runtimeAgents } = use_store(agents_state);
  return shown_agents(runtimeAgents, record);
}

/** The header's count of agents and its "Add Agent". */
export function AgentsHeaderExtras({ record }: { record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const count = useShownAgents(record).length;
  return (
    <>
      <span className="header-count" id="agents-count">
        {count}
        {t("app.agents_count_suffix")}
      </span>
      <button type="button" id="agents-add" className="button button-primary" disabled={!record} onClick={() => open_add_agent()}>
        {t("app.add_agent")}
      </button>
    </>
  );
}

function AgentCard({ agent }: { agent: AgentEntry }) {
  const { t } = useLanguage();
  const part = usePart();
  const onKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    show_agent_details(agent);
  };
  const ready = agent.status === "ready";
  return (
    <article
      className="agent-card"
      data-agent={agent.name}
      role="button"
      tabIndex={0}
      aria-label={agent.name}
      onClick={() => show_agent_details(agent)}
      onKeyDown={onKey}
    >
      <header>
        <div className="agent-card-title">
          <h4>
            <Token text={agent.name} separators={NAME_SEPARATORS} />
          </h4>
          <p className="muted">
            <TokenText text={agent.role} />
          </p>
        </div>
        <button
          type="button"
          className={`pill agent-status status-${ready ? "success" : "pending"}`}
          onClick={(event) => {
            event.stopPropagation();
            open_edit_agent(agent);
          }}
          onKeyDown={(event) => event.stopPropagation()}
        >
          {t(ready ? "app.configured" : "app.pending")}
        </button>
      </header>
      <dl>
        <dt>{t("app.agent_setting")}</dt>
        <dd data-field="setting">
          <TokenText text={part(agent_setting_text(agent))} />
        </dd>
        <dt>{t("app.associated_channel")}</dt>
        <dd data-field="channel">
          <TokenText text={part(associated_channel_label(agent))} />
        </dd>
        <dt>{t("app.model_provider")}</dt>
        <dd data-field="provider">
          <TokenText text={part(model_provider_label(agent))} />
        </dd>
        <dt>{t("app.default_model")}</dt>
        <dd data-field="model">
          <TokenText text={part(default_model_text(agent))} />
        </dd>
      </dl>
      <div className="agent-bindings">
        <span className="muted">{t("app.routing_bindings")}</span>
        <div className="agent-chips" data-field="bindings">
          {binding_chips(agent).map((chip, index) => (
            <span key={index} className="chip">
              {part(chip)}
            </span>
          ))}
        </div>
      </div>
      <footer className="agent-card-footer">
        <span data-field="workspace">
          {t("app.workspace")}: <TokenText text={agent.workspace} />
        </span>
        <span data-field="agent-dir">
          {t("app.agent_directory")}: <TokenText text={agent.agentDir} />
        </span>
        <span data-field="independent">
          {t("app.independent_agent")}: {t(agent.isolated === false ? "app.no" : "app.yes")}
        </span>
        <span data-field="source">
          {t("app.source_type")}: {t(agent.source === "default" ? "app.default_agent" : "app.custom_agent")}
        </span>
      </footer>
    </article>
  );
}

/** The agents of the open instance, their dialogs, and the note of the last load. */
export function AgentsTab({ record }: { record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const state = use_store(agents_state);
  const agents = shown_agents(state.runtimeAgents, record);
  const details = follow_details(state.details, agents);
  return (
    <section className="agents-tab" id="agents-tab" data-sync={state.syncState}>
      {!is_empty_phrase(state.note) && (
        <p id="agents-note" className={`note${state.syncState === "error" ? " error" : ""}`} role="status">
          <TokenText text={draw_phrase(state.note, t)} />
        </p>
      )}
      {agents.length === 0 ? (
        <div className="panel empty-state">
          <h3>{t("app.agents")}</h3>
          <p>{t("app.no_agents_yet_click_add_agent_to_create_one")}</p>
        </div>
      ) : (
        <div className="agent-cards">
          {agents.map((agent) => (
            <AgentCard key={agent.id} agent={agent} />
          ))}
        </div>
      )}
      {state.dialogOpen && <AgentDialog record={record} agents={agents} />}
      {state.dialogOpen && state.pickerOpen && <AgentChannelPicker record={record} agents={agents} />}
      {state.deleteTarget !== null && <DeleteAgentDialog />}
      {details && <AgentDetails agent={details} />}
    </section>
  );
}
