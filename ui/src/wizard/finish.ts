// The record the wizard stores when it finishes, built in one pass from its state and the shared
// step states. Pure but for the two questions it may ask, which the caller answers.

import { find_tool_provider } from "../catalog/channels-tools";
import { current_auth_option, current_model_provider, current_provider_form, type StepState } from "../steps";
import { channel_settings_by_provider, create_instance_record, record_cards, tool_settings_by_provider } from "../store/operations";
import type { AgentEntry, InstanceCard, InstanceRecord, InstanceRole, SystemInfoTexts } from "../store/records";
import { shown_log } from "./install-run";
import { INSTALL_TASK_LABELS, port_number, type WizardState } from "./wizard-state";

export interface FinishQuestions {
  /** The native message box: the text is already translated. */
  alert(text: string): void;
  /** The native confirmation (OK true); the text is already translated with its names filled in. */
  confirm(text: string): boolean;
  /** The interface language's `translate`. */
  translate(text: string): string;
  /** `fill_markers` of the i18n module. */
  fill(text: string, values: { existing: string; next: string }): string;
}

export interface FinishInput {
  list: readonly InstanceRecord[];
  wizard: WizardState;
  steps: StepState;
  systemInfo: { computerName: string; operatingSystem: string; cpu: string; memory: string; availableStorage: string };
  now: number;
  questions: FinishQuestions;
  renameQuestion: string;
  alreadyExistsMessage: string;
}

export interface FinishResult {
  record: InstanceRecord;
  /** The record this one replaces in place; null puts it at the front. */
  replacesId: string | null;
}

const LOCAL_THEMES = new Set(["leaf", "server"]);

const pad = (value: number, width: number) => String(value).padStart(width, "0");

/** "#LC-"/"#CV-" and the counted number in three digits, or the next free number upward. */
export function free_card_id(prefix: "#LC-" | "#CV-", counted: number, taken: ReadonlySet<string>): string {
  let n = counted;
  while (taken.has(`${prefix}${pad(n, 3)}`)) n += 1;
  return `${prefix}${pad(n, 3)}`;
}

export function default_agent(role: InstanceRole, now: number): AgentEntry {
  return {
    id: `agent-${now}-main`,
    name: "main",
    appellation: role.name || "Assistant",
    role: role.title || "Assistant",
    identity: role.responsibilities || role.traits || "Default Tessoran assistant agent.",
    channelProvider: "none",
    linkedChannelProviderIds: [],
    channelBindings: ["default (no explicit rules)"],
    modelProvider: "none",
    modelIds: [],
    workspace: "~/.tessoran/workspace",
    agentDir: "~/.tessoran/agents/main",
    isolated: false,
    status: "ready",
    source: "default",
  };
}

function finished_card(wizard: WizardState, title: string, target: InstanceRecord | undefined, counts: { local: number; remote: number }, taken: ReadonlySet<string>): InstanceCard {
  const local = wizard.installType === "local";
  const ip = local ? "127.0.0.1" : wizard.host.trim() || target?.connection?.host || "N/A";
  const status = { status: "ONLINE", metricLabel: "STATUS", metricValue: "ONLINE" };
  if (target?.card) {
    const old = String(target.card.theme ?? "");
    const theme = local ? (old === "server" ? "server" : "leaf") : old === "leaf" ? "globe" : old;
    return { ...target.card, title, ip, location: local ? "This Machine" : "Remote Data Center", ...status, theme };
  }
  return {
    id: local ? free_card_id("#LC-", counts.local + 1, taken) : free_card_id("#CV-", counts.remote + 1, taken),
    title,
    ip,
    location: local ? "This Machine" : "Remote Data Center",
    ...status,
    theme: local ? "leaf" : "globe",
  };
}

function role_of(steps: StepState, target: InstanceRecord | undefined): InstanceRole {
  const old = target?.role ?? {};
  const pick = (typed: string, kept: string | undefined) => typed.trim() || kept || "";
  return {
    name: pick(steps.role.name, old.name),
    title: pick(steps.role.title, old.title),
    responsibilities: pick(steps.role.responsibilities, old.responsibilities),
    traits: pick(steps.role.traits, old.traits),
  };
}

/** Builds the finished record and says where it goes. */
export function finish_record(input: FinishInput): FinishResult {
  const { list, wizard, steps, now, questions } = input;
  const cards = record_cards(list);
  const local = cards.filter((card) => LOCAL_THEMES.has(String(card.theme))).length;
  const counts = { local, remote: cards.length - local };
  const typedName = wizard.name.trim();
  const name =
    typedName ||
    (wizard.installType === "local" ? `Local Node ${pad(counts.local + 1, 2)}` : `Cloud VPS - ${pad(counts.remote + 1, 2)}`);

  let target: InstanceRecord | undefined;
  let title = name;
  if (wizard.reinstallRecordId) {
    target = list.find((record) => record.id === wizard.reinstallRecordId);
  } else if (wizard.installType === "local") {
    target = list.find((record) => record.installType === "local");
    if (target) {
      questions.alert(questions.translate(input.alreadyExistsMessage));
      const existing = String(target.card?.title ?? "").trim();
      if (typedName && typedName !== existing) {
        const text = questions.fill(questions.translate(input.renameQuestion), { existing: String(target.card?.title ?? ""), next: typedName });
        if (!questions.confirm(text)) title = existing;
      }
    }
  }

  const card = finished_card(wizard, title, target, counts, new Set(cards.map((c) => c.id)));
  const sshPort = port_number(wizard.sshPort, 22);
  const connection: InstanceRecord["connection"] = {
    host: card.ip,
    sshPort,
    port: sshPort,
    gatewayPort: port_number(wizard.gatewayPort, 18789),
    authMethod: wizard.authMethod,
    username: wizard.username.trim() || "root",
  };
  if (wizard.authMethod === "password") connection.password = wizard.password;
  else connection.sshPrivateKey = wizard.privateKey;

  const provider = current_model_provider(steps.models);
  const form = current_provider_form(steps.models);
  const option = current_auth_option(steps.models);
  const selected = [...steps.models.selectedModelIds];
  const baseUrl = form.baseUrl.trim();
  const models: InstanceRecord["models"] = {
    provider: provider.id,
    apiKey: form.credential,
    authMode: option.mode,
    envVar: option.envVar ?? "",
    baseUrl,
    apiAdapter: provider.apiAdapter,
    usesProviderConfig: true,
    selectedModelIds: selected,
    lastRefreshedAt: now,
    cachedProviders: [
      { providerId: provider.id, authMode: option.mode, baseUrl, hasCredential: form.credential.trim() !== "", selectedModelIds: [...selected] },
    ],
    providerStatus: { ...steps.models.providerStatus },
  };
  if (selected[0]) models.defaultModelRef = `${provider.id}/${selected[0]}`;

  const channelId = steps.channel.selectedProviderId;
  const channelSettings = { ...steps.channel.values[channelId] };
  const tested = steps.channel.saveState === "success";
  const toolId = find_tool_provider(steps.tools.selectedProviderId).id;
  const toolSettings = { ...steps.tools.values[toolId] };
  const role = role_of(steps, target);
  const info: SystemInfoTexts = {
    computerName: input.systemInfo.computerName,
    os: input.systemInfo.operatingSystem,
    cpu: input.systemInfo.cpu,
    memory: input.systemInfo.memory,
    availableStorage: input.systemInfo.availableStorage,
  };

  const record = create_instance_record(
    {
      id: target?.id,
      brox: { name: title, description: wizard.description.trim() },
      installType: wizard.installType,
      card,
      systemInfo: info,
      connection,
      install: {
        currentStep: wizard.step,
        progress: wizard.install.progress,
        tasks: INSTALL_TASK_LABELS.map((label, i) => ({ label, status: wizard.install.tasks[i] ?? "pending" })),
        logs: shown_log(wizard.install).map((line) => ({ text: line.text, tone: line.tone, timestamp: line.timestamp ?? "" })),
      },
      models,
      channel: {
        provider: channelId,
        settings: channelSettings,
        settingsByProvider: { ...channel_settings_by_provider(target), [channelId]: { ...channelSettings } },
        tested,
        testedByProvider: { ...target?.channel?.testedByProvider, [channelId]: tested },
        providerStatus: { ...steps.channel.providerStatus },
      },
      skills: {
        selectedCategory: steps.skills.selectedCategory,
        installedSkillIds: [...steps.skills.installedSkillIds],
        statusBySkillId: { ...steps.skills.statusBySkillId } as NonNullable<InstanceRecord["skills"]>["statusBySkillId"],
        mossketRuntimeSkills: steps.skills.runtimeSkills.map((skill) => ({
          id: skill.id,
          name: skill.name,
          skillKey: skill.skillKey.trim() || skill.id,
        })),
      },
      tools: {
        provider: toolId,
        settings: toolSettings,
        settingsByProvider: { ...tool_settings_by_provider(target), [toolId]: { ...toolSettings } },
        lastRefreshedAt: now,
        providerStatus: { ...steps.tools.providerStatus },
      },
      role,
      agents: [default_agent(role, now)],
    },
    now,
  );
  if (target?.createdAt) record.createdAt = target.createdAt;
  return { record, replacesId: target?.id ?? null };
}

/** The list with the record in place of the one it replaces, or in front. */
export function place_record(list: InstanceRecord[], result: FinishResult): InstanceRecord[] {
  const index = result.replacesId === null ? -1 : list.findIndex((record) => record.id === result.replacesId);
  if (index < 0) return [result.record, ...list];
  const next = [...list];
  next[index] = result.record;
  return next;
}
