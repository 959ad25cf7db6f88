import { ToolProvidersInDisplayOrder, find_tool_provider, visible_setting_fields } from "../catalog/channels-tools";
import { SettingFields } from "../channels/SettingFields";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { edit_tool_value, pick_tool, save_tools, tool_form, tools_context } from "./tools-state";
import "../channels/channels.css";
import "./tools.css";

const BADGE: Record<string, string> = { success: "✓", error: "!" };
const STATUS_TEXT: Record<string, string> = { success: "app.configured", error: "app.error" };

/** The Web Tools tab and the wizard's Web Tools step: the provider list and the chosen provider's card. */
export function ToolsPanel() {
  const { t } = useLanguage();
  const state = use_store(tool_form);
  const entry = find_tool_provider(state.selectedProviderId);
  const values = state.values[entry.id] ?? {};
  const fields = visible_setting_fields(entry, values);
  const saving = state.saveState === "saving";
  const status = state.providerStatus[entry.id] ?? "pending";
  return (
    <div className="tools-panel channel-step" id="tools-panel">
      <nav className="channel-list" aria-label={t("app.available_providers")}>
        <h4>{t("app.available_providers")}</h4>
        {ToolProvidersInDisplayOrder.map((provider) => {
          const word = state.providerStatus[provider.id] ?? "pending";
          return (
            <button
              key={provider.id}
              type="button"
              data-tool={provider.id}
              className={`provider-item ${provider.id === entry.id ? "selected" : ""}`}
              aria-pressed={provider.id === entry.id}
              onClick={() => pick_tool(provider.id)}
            >
              <span>{t(provider.label)}</span>
              <span className={`provider-badge ${word}`} data-status={word}>
                {BADGE[word] ?? "○"}
              </span>
            </button>
          );
        })}
      </nav>
      <section className="channel-card" id="tool-card" data-tool={entry.id}>
        <header className="channel-card-header">
          <span className="channel-icon" aria-hidden="true">
            {entry.icon}
          </span>
          <div className="tool-heading">
            <h4>{t(entry.label)}</h4>
            <p className="muted">{t(entry.description)}</p>
          </div>
          {entry.docsUrl && (
            <a href={entry.docsUrl} target="_blank" rel="noreferrer" className="docs-link">
              {t("app.provider_docs")}
            </a>
          )}
          <button
            type="button"
            id="tool-apply"
            className="button button-primary tool-apply"
            disabled={saving}
            aria-busy={saving}
            onClick={() => void save_tools(tools_context())}
          >
            {saving ? t("app.saving") : t("app.apply_to_tessoran")}
          </button>
        </header>
        <div className="channel-card-body">
          {entry.pluginRequired && <p className="hint">{t("app.this_provider_requires_plugin_installation")}</p>}
          {fields.length === 0 ? (
            <p className="hint">{t("app.no_required_fields_for_this_provider_you_can_apply_default_settings_directly")}</p>
          ) : (
            <SettingFields fields={fields} values={values} idPrefix="tool-field-" onEdit={edit_tool_value} />
          )}
        </div>
        <footer className="channel-card-footer">
          <span className={`pill status-${state.saveState === "success" ? "success" : status}`} id="tool-status">
            {state.saveState === "success" ? t("app.configuration_saved") : t(STATUS_TEXT[status] ?? "app.pending")}
          </span>
          <p id="tool-save-message" className={`message ${state.saveState}`} data-status={state.saveState} aria-live="polite">
            <TokenText text={state.saveMessage || t("app.only_required_fields_are_shown_to_keep_setup_simple")} />
          </p>
        </footer>
      </section>
    </div>
  );
}
