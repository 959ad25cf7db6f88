import { Dialog } from "../common/Dialog";
import { TokenText } from "../common/Token";
import { useLanguage, usePart } from "../i18n/use-language";
import type { AgentEntry } from "../store/records";
import { agent_setting_text, associated_channel_label, binding_chips, model_provider_label } from "./agent-rules";
import { close_agent_details } from "./agents-state";

/** "Tessoran agent details": everything the card says, with the appellation. */
export function AgentDetails({ agent }: { agent: AgentEntry }) {
  const { t } = useLanguage();
  const part = usePart();
  const rows: [string, string, string][] = [
    ["name", "app.agent_name", agent.name],
    ["role", "app.role", agent.role],
    ["appellation", "app.role_appellation", agent.appellation?.trim() || agent.name],
    ["source", "app.source_type", t(agent.source === "default" ? "app.default_agent" : "app.custom_agent")],
    ["independent", "app.independent_agent", t(agent.isolated === false ? "app.no" : "app.yes")],
    ["setting", "app.agent_setting", part(agent_setting_text(agent))],
    ["channel", "app.associated_channel", part(associated_channel_label(agent))],
    ["provider", "app.model_provider", part(model_provider_label(agent))],
    ["bindings", "app.routing_bindings", binding_chips(agent).map(part).join(", ")],
    ["workspace", "app.workspace", agent.workspace],
    ["agent-dir", "app.agent_directory", agent.agentDir],
  ];
  return (
    <Dialog
      id="agent-details"
      className="wide"
      title={t("app.tessoran_agent_details")}
      buttons={[{ label: t("app.close"), role: "close", onPress: close_agent_details, id: "agent-details-close" }]}
    >
      <dl className="agent-details">
        {rows.map(([field, label, value]) => (
          <div key={field} style={{ display: "contents" }} data-field={field}>
            <dt>{t(label)}</dt>
            <dd>
              <TokenText text={value} />
            </dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}
