// Runtime skills (status, install, remove) and the skill registry (search, install, token).

import { callWithRequest } from "./command";
import type { RemoteOnlyRequest, RemoteTessoranConnectionRequest } from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

/** A skill whose status the interface asks for. */
export interface TessoranSkillLookupItem {
  id: string;
  name: string;
  skillKey?: string | null;
}

export interface LoadTessoranSkillsStatusRequest {
  skills: TessoranSkillLookupItem[];
  includeAllRuntimeSkills?: boolean | null;
}

export interface LoadRemoteTessoranSkillsStatusRequest
  extends RemoteTessoranConnectionRequest,
    LoadTessoranSkillsStatusRequest {}

export interface ApplyTessoranSkillRequest {
  id: string;
  name: string;
  skillKey?: string | null;
  /** "install" or "remove"; the backend refuses other words. */
  action: string;
  installId?: string | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface SearchMossketSkillsRequest {
  query: string;
  limit?: number | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface InstallMossketSkillRequest {
  slug: string;
  displayName?: string | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

/** Must be sent even when empty; no `remote` reads the token on this machine. */
export type LoadMossketTokenStatusRequest = RemoteOnlyRequest;

export interface SaveMossketTokenRequest {
  token: string;
  remote?: RemoteTessoranConnectionRequest | null;
}

// ---------------------------------------------------------------------------------------------
// Responses

/** "success" when the skill is ready for use. */
export type SkillStatus = "success" | "pending";
export type SkillAction = "install" | "remove";

export interface SkillStatusItem {
  id: string;
  name: string;
  skillKey: string;
  status: SkillStatus;
  installed: boolean;
  eligible: boolean;
  disabled: boolean;
  recommendedInstallId: string | null;
  message: string | null;
}

export interface SkillsStatusResponse {
  statuses: SkillStatusItem[];
}

/** Unlike SkillStatusItem, `message` is always a text. */
export interface ApplyTessoranSkillResponse {
  id: string;
  name: string;
  skillKey: string;
  action: SkillAction;
  status: SkillStatus;
  installed: boolean;
  eligible: boolean;
  disabled: boolean;
  installExecuted: boolean;
  recommendedInstallId: string | null;
  message: string;
}

/** One registry hit as the interface shows it. */
export interface MossketSkillSearchResult {
  slug: string;
  displayName: string;
  summary: string;
  version: string | null;
  updatedAtMs: number | null;
  installed: boolean;
}

export interface SearchMossketSkillsResponse {
  query: string;
  results: MossketSkillSearchResult[];
}

export interface InstallMossketSkillResponse {
  slug: string;
  displayName: string;
  installed: boolean;
  message: string;
}

export interface MossketTokenStatusResponse {
  cliAvailable: boolean;
  configured: boolean;
  accountLabel: string | null;
  message: string;
}

export interface SaveMossketTokenResponse {
  configured: boolean;
  accountLabel: string | null;
  message: string;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function applyTessoranSkill(request: ApplyTessoranSkillRequest): Promise<ApplyTessoranSkillResponse> {
  return callWithRequest("apply_tessoran_skill", request);
}

export function installMossketSkillForInstance(
  request: InstallMossketSkillRequest,
): Promise<InstallMossketSkillResponse> {
  return callWithRequest("install_mossket_skill_for_instance", request);
}

export function loadMossketTokenStatus(request: LoadMossketTokenStatusRequest): Promise<MossketTokenStatusResponse> {
  return callWithRequest("load_mossket_token_status", request);
}

export function loadTessoranRemoteSkillsStatus(
  request: LoadRemoteTessoranSkillsStatusRequest,
): Promise<SkillsStatusResponse> {
  return callWithRequest("load_tessoran_remote_skills_status", request);
}

export function loadTessoranSkillsStatus(request: LoadTessoranSkillsStatusRequest): Promise<SkillsStatusResponse> {
  return callWithRequest("load_tessoran_skills_status", request);
}

export function saveMossketToken(request: SaveMossketTokenRequest): Promise<SaveMossketTokenResponse> {
  return callWithRequest("save_mossket_token", request);
}

export function searchMossketSkillsForInstance(
  request: SearchMossketSkillsRequest,
): Promise<SearchMossketSkillsResponse> {
  return callWithRequest("search_mossket_skills_for_instance", request);
}
