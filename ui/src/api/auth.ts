// Model-provider login: one-shot logins, login sessions that are polled and fed input, and the
// credential check.

import { callWithRequest } from "./command";
import type { CommandOutputResponse, RemoteTessoranConnectionRequest } from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

/** Taken by the one-shot login and by the session start. */
export interface RunModelAuthLoginRequest {
  providerId: string;
  methodId?: string | null;
  loginMode?: string | null;
  /** 0 to 65535; without it the login picks its own port. */
  remoteTunnelPort?: number | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface GetModelAuthLoginSessionStatusRequest {
  sessionId: string;
}

export interface SubmitModelAuthLoginSessionInputRequest {
  sessionId: string;
  input: string;
}

export interface CompleteModelAuthLoginSessionRequest {
  sessionId: string;
  success: boolean;
  message?: string | null;
}

export interface CheckModelAuthStatusRequest {
  providerId: string;
  /** "oauth" (also when left out), "token" or "any"; the check refuses other words. */
  expectedAuthMode?: string | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

// ---------------------------------------------------------------------------------------------
// Responses

export interface StartModelAuthLoginSessionResponse {
  sessionId: string;
  message: string;
}

export type ModelAuthLoginSessionStatus = "starting" | "running" | "waiting" | "waiting_input" | "success" | "error";

/** A snapshot of a login session at the moment of the call. */
export interface ModelAuthLoginSessionStatusResponse {
  sessionId: string;
  status: ModelAuthLoginSessionStatus;
  message: string;
  loginUrl: string | null;
  verificationUri: string | null;
  userCode: string | null;
  awaitingInput: boolean;
  inputPrompt: string | null;
  success: boolean;
  finished: boolean;
  /** Oldest first. */
  logs: string[];
}

export interface CheckModelAuthStatusResponse {
  verified: boolean;
  message: string;
  /** The credential's state word; null when nothing was found for the provider. */
  status: string | null;
  profileCount: number;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function checkModelAuthStatus(request: CheckModelAuthStatusRequest): Promise<CheckModelAuthStatusResponse> {
  return callWithRequest("check_model_auth_status", request);
}

export function completeModelAuthLoginSession(request: CompleteModelAuthLoginSessionRequest): Promise<void> {
  return callWithRequest("complete_model_auth_login_session", request);
}

export function getModelAuthLoginSessionStatus(
  request: GetModelAuthLoginSessionStatusRequest,
): Promise<ModelAuthLoginSessionStatusResponse> {
  return callWithRequest("get_model_auth_login_session_status", request);
}

export function runModelAuthLogin(request: RunModelAuthLoginRequest): Promise<CommandOutputResponse> {
  return callWithRequest("run_model_auth_login", request);
}

export function startModelAuthLoginSession(
  request: RunModelAuthLoginRequest,
): Promise<StartModelAuthLoginSessionResponse> {
  return callWithRequest("start_model_auth_login_session", request);
}

export function submitModelAuthLoginSessionInput(request: SubmitModelAuthLoginSessionInputRequest): Promise<void> {
  return callWithRequest("submit_model_auth_login_session_input", request);
}
