// Agents of an instance and the role profile of its workspace agent.

import { callWithNothing, callWithRequest } from "./command";
import type { RemoteTessoranConnectionRequest } from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

export type LoadRemoteTessoranAgentsRequest = RemoteTessoranConnectionRequest;
export type LoadRemoteRoleProfileRequest = RemoteTessoranConnectionRequest;

export interface CreateTessoranAgentRequest {
  agentId: string;
  workspace: string;
  agentDir: string;
  /** Provider id, "/", model id; passed on only when not blank. */
  model?: string | null;
  bindings?: string[] | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface DeleteTessoranAgentRequest {
  agentId: string;
  remote?: RemoteTessoranConnectionRequest | null;
}

// ---------------------------------------------------------------------------------------------
// Responses

export interface CreateTessoranAgentResponse {
  agentId: string;
  name: string;
  workspace: string;
  agentDir: string;
  bindingsAdded: string[];
}

export interface DeleteTessoranAgentResponse {
  agentId: string;
  deleted: boolean;
  message: string;
}

export interface AgentListItem {
  id: string;
  workspace: string;
  agentDir: string;
  model: string | null;
  /** The parts of `model` around its first "/". */
  modelProvider: string | null;
  modelName: string | null;
  bindingsCount: number;
  isDefault: boolean;
  routes: string[];
}

export interface AgentsListResponse {
  agents: AgentListItem[];
}

/** The workspace agent's role as its persona files describe it. */
export interface RoleProfileResponse {
  sourcePath: string;
  /** True when any of the four texts below has a value. */
  found: boolean;
  name: string | null;
  title: string | null;
  responsibilities: string | null;
  traits: string | null;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function loadTessoranLocalRoleProfile(): Promise<RoleProfileResponse> {
  return callWithNothing("load_tessoran_local_role_profile");
}

export function loadTessoranRemoteRoleProfile(request: LoadRemoteRoleProfileRequest): Promise<RoleProfileResponse> {
  return callWithRequest("load_tessoran_remote_role_profile", request);
}

export function createTessoranAgent(request: CreateTessoranAgentRequest): Promise<CreateTessoranAgentResponse> {
  return callWithRequest("create_tessoran_agent", request);
}

export function deleteTessoranAgent(request: DeleteTessoranAgentRequest): Promise<DeleteTessoranAgentResponse> {
  return callWithRequest("delete_tessoran_agent", request);
}

export function loadTessoranAgentsList(): Promise<AgentsListResponse> {
  return callWithNothing("load_tessoran_agents_list");
}

export function loadTessoranRemoteAgentsList(request: LoadRemoteTessoranAgentsRequest): Promise<AgentsListResponse> {
  return callWithRequest("load_tessoran_remote_agents_list", request);
}
