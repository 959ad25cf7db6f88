// The runtime's configuration: model providers and models, the primary model, tool settings,
// setup snapshots and the runtime's model catalog. Maps in the answers come in no promised order.

import { callWithOptionalRequest, callWithRequest } from "./command";
import type {
  ProviderSettingsRequest,
  RemoteOnlyRequest,
  RemoteTessoranConnectionRequest,
  SaveProviderConfigResponse,
} from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

export interface SaveModelsConfigModel {
  id: string;
  name: string;
}

export interface SaveModelsConfigRequest {
  providerId: string;
  /** Display name only; the save does not use it. */
  providerLabel: string;
  /** "none", "oauth", "token", "api-key" or "oauth+api-key"; the save refuses other words. */
  authMode: string;
  envVar?: string | null;
  credential?: string | null;
  baseUrl?: string | null;
  apiAdapter?: string | null;
  writeProviderConfig: boolean;
  /** Extra members of the provider's entry, each kept exactly as sent. */
  providerConfigExtras?: Record<string, unknown> | null;
  models: SaveModelsConfigModel[];
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface SavePrimaryModelRequest {
  /** Provider id, "/", model id. */
  primaryModelRef: string;
  remote?: RemoteTessoranConnectionRequest | null;
}

export type SaveToolsConfigRequest = ProviderSettingsRequest;

/** The three id lists that the local status and snapshot reports are asked for. */
export interface ProviderIdListsRequest {
  modelProviderIds: string[];
  channelProviderIds: string[];
  toolProviderIds: string[];
}

export type LoadLocalSetupSnapshotRequest = ProviderIdListsRequest;
export type LoadLocalProviderStatusRequest = ProviderIdListsRequest;

export interface LoadRemoteSetupSnapshotRequest extends RemoteTessoranConnectionRequest, ProviderIdListsRequest {}

export type LoadRuntimeModelsCatalogRequest = RemoteOnlyRequest;

// ---------------------------------------------------------------------------------------------
// Responses

export interface SaveModelsConfigResponse {
  configPath: string;
  backupPath: string | null;
  primaryModel: string;
  providerId: string;
}

export interface SavePrimaryModelResponse {
  configPath: string;
  backupPath: string | null;
  primaryModel: string;
}

export type ProviderSetupStatus = "success" | "pending" | "error";

/** Each status map is keyed by a requested id. */
export interface LocalProviderStatusResponse {
  configPath: string;
  configExists: boolean;
  modelProviderStatus: Record<string, ProviderSetupStatus>;
  channelProviderStatus: Record<string, ProviderSetupStatus>;
  toolProviderStatus: Record<string, ProviderSetupStatus>;
}

/** Without a configuration file every field after `configExists` is null or empty. */
export interface SetupSnapshotResponse {
  configPath: string;
  configExists: boolean;
  primaryModelRef: string | null;
  modelProviderId: string | null;
  modelSelectedIds: string[];
  modelAuthModeByProvider: Record<string, string>;
  modelBaseUrlByProvider: Record<string, string>;
  modelHasCredentialByProvider: Record<string, boolean>;
  modelIdsByProvider: Record<string, string[]>;
  channelProviderId: string | null;
  /** Settings flattened to dotted keys with text values. */
  channelSettingsByProvider: Record<string, Record<string, string>>;
  toolProviderId: string | null;
  toolSettingsByProvider: Record<string, Record<string, string>>;
}

export interface CatalogModelItem {
  id: string;
  /** The id when the runtime gives no name. */
  name: string;
}

export interface CatalogProviderGroup {
  providerId: string;
  models: CatalogModelItem[];
}

/** The groups come in ascending order of their provider ids. */
export interface RuntimeModelsCatalogResponse {
  providers: CatalogProviderGroup[];
}

// ---------------------------------------------------------------------------------------------
// Commands

export function loadTessoranLocalProviderStatus(
  request: LoadLocalProviderStatusRequest,
): Promise<LocalProviderStatusResponse> {
  return callWithRequest("load_tessoran_local_provider_status", request);
}

export function saveTessoranModelsConfig(request: SaveModelsConfigRequest): Promise<SaveModelsConfigResponse> {
  return callWithRequest("save_tessoran_models_config", request);
}

export function saveTessoranPrimaryModel(request: SavePrimaryModelRequest): Promise<SavePrimaryModelResponse> {
  return callWithRequest("save_tessoran_primary_model", request);
}

export function saveTessoranToolsConfig(request: SaveToolsConfigRequest): Promise<SaveProviderConfigResponse> {
  return callWithRequest("save_tessoran_tools_config", request);
}

export function loadTessoranLocalSetupSnapshot(request: LoadLocalSetupSnapshotRequest): Promise<SetupSnapshotResponse> {
  return callWithRequest("load_tessoran_local_setup_snapshot", request);
}

export function loadTessoranRemoteSetupSnapshot(
  request: LoadRemoteSetupSnapshotRequest,
): Promise<SetupSnapshotResponse> {
  return callWithRequest("load_tessoran_remote_setup_snapshot", request);
}

export function loadTessoranRuntimeModelsCatalog(
  request?: LoadRuntimeModelsCatalogRequest | null,
): Promise<RuntimeModelsCatalogResponse> {
  return callWithOptionalRequest("load_tessoran_runtime_models_catalog", request);
}
