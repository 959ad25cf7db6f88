// The interface's record of one managed instance, as it is kept in local storage. Records come
// from storage written by earlier versions too, so readers expect any member to be missing.

import type { ProviderSetupStatus } from "../api";

export type InstallType = "local" | "vps";
export type RecordStatus = "running" | "offline" | "uninstalled";
export type CardStatus = "ONLINE" | "OFFLINE";
export type CardTheme = "leaf" | "server" | "globe";
/** Readers treat an id missing from a status map as "pending". */
export type StatusWord = ProviderSetupStatus;

/** What the instance list shows of a record. Card ids are unique within the list. */
export interface InstanceCard {
  id: string;
  title: string;
  ip: string;
  location: string;
  status: CardStatus | string;
  metricLabel: string;
  metricValue: string;
  theme: CardTheme | string;
  /** Unix ms of the last status check; absent until the first one. */
  lastStatusCheckAt?: number;
}

export interface InstanceConnection {
  host?: string;
  sshPort?: number;
  /** 18789 for cloud servers when none was stored; absent for this machine. */
  gatewayPort?: number;
  /** Always equal to `sshPort`. */
  port?: number;
  authMethod?: "password" | "ssh" | string;
  username?: string;
  /** Only with `authMethod` "password". A secret: never in the stored text. */
  password?: string;
  /** Only with `authMethod` "ssh". A secret: never in the stored text. */
  sshPrivateKey?: string;
}

export interface InstallLogLine {
  text: string;
  tone: string;
  timestamp: string;
}

export interface InstallTask {
  label: string;
  status: "pending" | "active" | "done" | string;
}

export interface InstanceInstall {
  currentStep?: number;
  progress?: number;
  tasks?: InstallTask[];
  logs?: InstallLogLine[];
  completedAt?: string;
}

/** One provider configured in the runtime, as last seen. */
export interface CachedModelProvider {
  providerId: string;
  authMode?: string;
  baseUrl?: string;
  hasCredential: boolean;
  selectedModelIds: string[];
}

export interface InstanceModels {
  provider?: string;
  /** A secret: never in the stored text. */
  apiKey?: string;
  authMode?: string;
  envVar?: string;
  baseUrl?: string;
  apiAdapter?: string;
  usesProviderConfig?: boolean;
  selectedModelIds?: string[];
  defaultModelRef?: string;
  lastRefreshedAt?: number;
  cachedProviders?: CachedModelProvider[];
  providerStatus?: Record<string, StatusWord>;
}

/** Setting key → text. Values of secret fields never reach the stored text. */
export type SettingsMap = Record<string, string>;

export interface InstanceChannel {
  provider?: string;
  settings?: SettingsMap;
  settingsByProvider?: Record<string, SettingsMap>;
  tested?: boolean;
  testedByProvider?: Record<string, boolean>;
  providerStatus?: Record<string, StatusWord>;
}

export interface InstanceTools {
  provider?: string;
  settings?: SettingsMap;
  settingsByProvider?: Record<string, SettingsMap>;
  lastRefreshedAt?: number;
  providerStatus?: Record<string, StatusWord>;
}

/** A skill the runtime reports that the built-in skill catalog lacks. */
export interface RuntimeSkillRef {
  id: string;
  name: string;
  skillKey: string;
}

export interface InstanceSkills {
  selectedCategory?: string;
  installedSkillIds?: string[];
  statusBySkillId?: Record<string, StatusWord>;
  mossketRuntimeSkills?: RuntimeSkillRef[];
}

export interface InstanceRole {
  name?: string;
  title?: string;
  responsibilities?: string;
  traits?: string;
}

export interface AgentEntry {
  id: string;
  name: string;
  appellation: string;
  role: string;
  identity: string;
  channelProvider: string;
  linkedChannelProviderIds: string[];
  channelBindings: string[];
  modelProvider: string;
  modelIds: string[];
  workspace: string;
  agentDir: string;
  isolated: boolean;
  status: "ready" | string;
  source: "default" | "custom" | string;
}

export interface SystemInfoTexts {
  computerName?: string;
  os?: string;
  cpu?: string;
  memory?: string;
  availableStorage?: string;
}

export interface InstanceRecord {
  id: string;
  createdAt?: string;
  updatedAt?: string;
  status?: RecordStatus | string;
  brox?: { name?: string; description?: string };
  installType?: InstallType | string;
  card?: InstanceCard;
  systemInfo?: SystemInfoTexts;
  connection: InstanceConnection;
  install?: InstanceInstall;
  models?: InstanceModels;
  channel?: InstanceChannel;
  skills?: InstanceSkills;
  tools?: InstanceTools;
  role?: InstanceRole;
  agents?: AgentEntry[];
}

/** Where the list lives in local storage. */
export const INSTANCE_RECORDS_STORAGE_KEY = "tessoran.instanceRecords.v1";
/** Where a stored list that could not be read is kept before a new one is written. */
export const UNREADABLE_RECORDS_STORAGE_KEY = "tessoran.instanceRecords.v1.unreadable";

/** The gateway port a cloud-server record gets when it has none. */
export const DEFAULT_GATEWAY_PORT = 18789;
export const DEFAULT_SSH_PORT = 22;
