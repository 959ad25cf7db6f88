// Messaging channels: settings, QR and terminal logins, logout, and the Weixin plugin with its
// inline login. The plugin install reports its script's lines through "channel-plugin:log".

import { callWithRequest } from "./command";
import type {
  ProviderSettingsRequest,
  RemoteTessoranConnectionRequest,
  SaveProviderConfigResponse,
  TargetOs,
} from "./shared";

// ---------------------------------------------------------------------------------------------
// Requests

export type SaveChannelConfigRequest = ProviderSettingsRequest;

export interface StartTessoranChannelQrLoginRequest {
  providerId: string;
  force?: boolean | null;
  /** The backend clamps it and has its own default. */
  timeoutMs?: number | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface WaitTessoranChannelQrLoginRequest {
  providerId: string;
  sessionKey?: string | null;
  timeoutMs?: number | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

/** A channel id and where to act; the logout and the terminal login share this shape. */
export interface ChannelOnlyRequest {
  providerId: string;
  remote?: RemoteTessoranConnectionRequest | null;
}

export type LogoutTessoranChannelRequest = ChannelOnlyRequest;
export type RunTessoranChannelLoginRequest = ChannelOnlyRequest;

/** An empty request installs on this machine for its own system. */
export interface InstallWeixinChannelPluginRequest {
  targetOs?: string | null;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface StartWeixinInlineLoginRequest {
  providerId: string;
  /** The interface's key of the instance that owns the session. */
  instanceScope: string;
  remote?: RemoteTessoranConnectionRequest | null;
}

export interface GetWeixinInlineLoginStatusRequest {
  sessionId: string;
  instanceScope: string;
}

// ---------------------------------------------------------------------------------------------
// Responses

export interface StartTessoranChannelQrLoginResponse {
  providerId: string;
  qrDataUrl: string | null;
  sessionKey: string | null;
  message: string;
}

export interface WaitTessoranChannelQrLoginResponse {
  providerId: string;
  connected: boolean;
  message: string;
}

export interface LogoutTessoranChannelResponse {
  providerId: string;
  cleared: boolean;
  message: string;
}

export interface RunTessoranChannelLoginResponse {
  success: boolean;
  message: string;
}

export interface InstallWeixinChannelPluginResponse {
  targetOs: TargetOs;
  scriptPath: string;
  output: string;
}

export interface StartWeixinInlineLoginResponse {
  sessionId: string;
  providerId: string;
  message: string;
}

export type WeixinInlineLoginStatus = "starting" | "running" | "waiting" | "success" | "error";

/** A snapshot of one Weixin login session. */
export interface WeixinInlineLoginStatusResponse {
  sessionId: string;
  providerId: string;
  status: WeixinInlineLoginStatus;
  message: string;
  /** The kept output lines joined with line feeds; empty when there are none. */
  logs: string;
  loginUrl: string | null;
  success: boolean;
  finished: boolean;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function installWeixinChannelPlugin(
  request: InstallWeixinChannelPluginRequest,
): Promise<InstallWeixinChannelPluginResponse> {
  return callWithRequest("install_weixin_channel_plugin", request);
}

export function logoutTessoranChannel(request: LogoutTessoranChannelRequest): Promise<LogoutTessoranChannelResponse> {
  return callWithRequest("logout_tessoran_channel", request);
}

export function runTessoranChannelLogin(
  request: RunTessoranChannelLoginRequest,
): Promise<RunTessoranChannelLoginResponse> {
  return callWithRequest("run_tessoran_channel_login", request);
}

export function saveTessoranChannelConfig(request: SaveChannelConfigRequest): Promise<SaveProviderConfigResponse> {
  return callWithRequest("save_tessoran_channel_config", request);
}

export function startTessoranChannelQrLogin(
  request: StartTessoranChannelQrLoginRequest,
): Promise<StartTessoranChannelQrLoginResponse> {
  return callWithRequest("start_tessoran_channel_qr_login", request);
}

export function startWeixinInlineLogin(
  request: StartWeixinInlineLoginRequest,
): Promise<StartWeixinInlineLoginResponse> {
  return callWithRequest("start_weixin_inline_login", request);
}

export function waitTessoranChannelQrLogin(
  request: WaitTessoranChannelQrLoginRequest,
): Promise<WaitTessoranChannelQrLoginResponse> {
  return callWithRequest("wait_tessoran_channel_qr_login", request);
}

export function getWeixinInlineLoginStatus(
  request: GetWeixinInlineLoginStatusRequest,
): Promise<WeixinInlineLoginStatusResponse> {
  return callWithRequest("get_weixin_inline_login_status", request);
}
