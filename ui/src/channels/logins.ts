// Channel logins run from the channel card: the WhatsApp QR binding through the runtime gateway,
// the Weixin login inside the card (with the plugin's install log), terminal logins, and logout.
// A Weixin attempt number and session id keep an older login's answers out of a newer one.

import QRCode from "qrcode";
import {
  getWeixinInlineLoginStatus,
  logoutTessoranChannel,
  prepareTessoranProvider,
  prepareTessoranRuntime,
  runTessoranChannelLogin,
  startTessoranChannelQrLogin,
  startWeixinInlineLogin,
  waitTessoranChannelQrLogin,
  type ChannelPluginLogPayload,
} from "../api";
import { error_text } from "../bridge";
import { channel_plugin_id, channel_plugin_install_spec, find_channel_provider } from "../catalog/channels-tools";
import { WEIXIN_LITEAPP_HOST } from "../catalog/endpoints";
import { EMPTY_PHRASE, key, lead_in, text, type Phrase } from "../common/phrase";
import { create_store, type Store } from "../common/store";
import { update_record_channel, remote_field, save_channel_settings, set_channel_status, WEIXIN_CHANNEL, WEIXIN_INSTALL_TEXT, type ChannelContext } from "./save";

export const WHATSAPP_CHANNEL = "whatsapp";
export const QR_START_TIMEOUT_MS = 35_000;
export const QR_WAIT_TIMEOUT_MS = 120_000;
export const WEIXIN_POLL_LIMIT = 600;
export const WEIXIN_POLL_INTERVAL_MS = 1000;
export const WEIXIN_CONSOLE_LINES = 80;
export const WEIXIN_SCRIPT_ID = "install_weixin_channel";

/** The runtime's own login commands, shown in the card and run in a terminal. */
export const OFFICIAL_LOGIN_COMMANDS: Readonly<Record<string, string>> = {
  [WEIXIN_CHANNEL]: "tessoran channels login --channel tessoran-weixin --verbose",
  zalouser: "tessoran channels login --channel zalouser",
};
export const WEIXIN_INSTALLER_COMMAND = "npx -y @tencent-weixin/tessoran-weixin-cli@latest install";

export const QR_NOT_CONFIRMED =
  "app.qr_generated_successfully_whatsapp_has_not_confirmed_the_scan_yet_keep_the_qr_open_and_click_check_binding_again_after_scanning_linked_devices_on_your_phone";

export interface QrLoginState {
  status: "idle" | "starting" | "waiting" | "success" | "error";
  message: Phrase;
  /** Only a data:image/ address is ever kept. */
  image: string;
  sessionKey: string;
  channelId: string;
}

export interface ManualLoginState {
  status: "idle" | "starting" | "success" | "error";
  message: Phrase;
  channelId: string;
  /** Only an http or https link is ever kept. */
  loginLink: string;
  qrImage: string;
  console: string;
  pluginInstalling: boolean;
  saved: boolean;
}

export interface ChannelLoginsState {
  qr: QrLoginState;
  login: ManualLoginState;
}

/** Per-attempt markers of the Weixin login; they are not drawn, so they live beside the state. */
export interface WeixinMarkers {
  attempt: number;
  sessionId: string;
  installStarted: boolean;
  connected: boolean;
  freshOutput: boolean;
  listening: boolean;
}

export function idle_logins(channelId: string): ChannelLoginsState {
  return {
    qr: { status: "idle", message: EMPTY_PHRASE, image: "", sessionKey: "", channelId },
    login: { status: "idle", message: EMPTY_PHRASE, channelId, loginLink: "", qrImage: "", console: "", pluginInstalling: false, saved: false },
  };
}

export interface LoginContext extends ChannelContext {
  logins: Store<ChannelLoginsState>;
  markers: WeixinMarkers;
  /** The text that ties a Weixin login session to one instance. */
  scope(): string;
  /** This machine is the target and it is Windows (the Weixin session installs its plugin itself there). */
  localWindows(): boolean;
  /** Cleans one plugin log line (escapes, clock stamps). */
  cleanLine(line: string): string;
}

export function new_markers(): WeixinMarkers {
  return { attempt: 0, sessionId: "", installStarted: false, connected: false, freshOutput: false, listening: false };
}

export function create_login_store(channelId: string): Store<ChannelLoginsState> {
  return create_store(idle_logins(channelId));
}

// ---------------------------------------------------------------------------------------------
// Texts

const ESCAPES = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

/** A gateway error without escapes and the gateway's own chatter; the raw text when nothing is left. */
export function clean_gateway_error(raw: string): string {
  const lines = raw
    .replace(ESCAPES, "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(
      (line) =>
        line !== "" && !line.startsWith("[plugins]") && !line.includes(": Registered ") && !line.startsWith("tessoran gateway call "),
    );
  return lines.length > 0 ? lines.join("\n") : raw;
}

const WAITING_PHRASES = ["等待连接结果"];
const WAITING_PHRASES_EN = ["waiting for connection result"];
const SUCCESS_PHRASES = ["与微信连接成功", "登录成功", "绑定成功"];
const SUCCESS_PHRASES_EN = ["connected to weixin successfully", "login successful", "binding successful"];

/** What the card says for one line of Weixin login output. */
export function weixin_status_text(line: string | null | undefined): Phrase {
  const trimmed = (line ?? "").trim();
  if (!trimmed) return EMPTY_PHRASE;
  const lower = trimmed.toLowerCase();
  if (WAITING_PHRASES.some((p) => trimmed.includes(p)) || WAITING_PHRASES_EN.some((p) => lower.includes(p))) {
    return [key("app.weixin_waiting_for_connection_result")];
  }
  if (SUCCESS_PHRASES.some((p) => trimmed.includes(p)) || SUCCESS_PHRASES_EN.some((p) => lower.includes(p))) {
    return [key("app.weixin_connected_success")];
  }
  return [text(trimmed)];
}

/** Whether a plugin log line reports the binding done (the connected phrase of the CLI is not one). */
export function is_weixin_success_line(line: string): boolean {
  const lower = line.toLowerCase();
  return SUCCESS_PHRASES.some((p) => line.includes(p)) || ["login successful", "binding successful"].some((p) => lower.includes(p));
}

const QR_LINK = new RegExp(`https?://${WEIXIN_LITEAPP_HOST.replace(/\./g, "\\.")}/q/[^\\s"'<>]*`, "i");

/** The Weixin QR link a line holds, if any. */
export function weixin_qr_link(line: string): string | null {
  return QR_LINK.exec(line)?.[0] ?? null;
}

export function is_http_link(link: string): boolean {
  return /^https?:\/\//i.test(link.trim());
}

export function is_data_image(address: string | null | undefined): address is string {
  return typeof address === "string" && address.startsWith("data:image/");
}

function diagnose(step: string, values: Record<string, unknown>, level: "info" | "warn" = "info") {
  // The flow's own diagnostic lines; they carry ids and states, never settings.
  console[level](`[weixin-ui] ${step}`, values);
}

// ---------------------------------------------------------------------------------------------
// State changes

function patch_qr(context: LoginContext, change: Partial<QrLoginState>) {
  context.logins.update((state) => ({ ...state, qr: { ...state.qr, ...change } }));
}

function patch_login(context: LoginContext, change: Partial<ManualLoginState>) {
  context.logins.update((state) => ({ ...state, login: { ...state.login, ...change } }));
}

/**
 * Resets both logins to the channel; an open Weixin poll sees its session gone at its next poll.
 * The channel form's save state goes back to idle as well.
 */
export function reset_logins(context: Pick<LoginContext, "logins" | "markers" | "form">, channelId: string): void {
  context.markers.sessionId = "";
  context.markers.connected = false;
  context.logins.update(() => idle_logins(channelId));
  context.form.update((state) => ({ ...state, saveState: "idle", saveMessage: "" }));
}

/** The login states follow a change of the selected channel unless they already belong to it. */
export function follow_selected_channel(context: Pick<LoginContext, "logins">, channelId: string): void {
  context.logins.update((state) => ({
    qr: state.qr.channelId === channelId ? state.qr : idle_logins(channelId).qr,
    login: state.login.channelId === channelId ? state.login : idle_logins(channelId).login,
  }));
}

function begin_attempt(context: LoginContext, channelId: string): number {
  reset_logins(context, channelId);
  if (channelId === WEIXIN_CHANNEL) {
    context.markers.attempt += 1;
    context.markers.listening = true;
    context.markers.installStarted = false;
    context.markers.freshOutput = false;
  }
  return context.markers.attempt;
}

export type SaveAfterLogin = "succeeded" | "failed" | "stale";

/** Saves a channel after its login connected; a superseded Weixin attempt changes nothing. */
export async function save_after_login(context: LoginContext, channelId: string, attempt?: number): Promise<SaveAfterLogin> {
  const weixin = channelId === WEIXIN_CHANNEL && attempt !== undefined;
  const current = () => !weixin || context.markers.attempt === attempt;
  if (!current()) return "stale";
  const saved = await save_channel_settings(context, channelId, context.openRecord()?.id, current);
  if (saved === "stale") return "stale";
  if (!saved) return "failed";
  if (weixin) {
    patch_login(context, {
      saved: true,
      status: "success",
      message: [key("app.configuration_saved"), text(" · "), ...lead_in("app.saved_to_tessoran_config", saved.configPath)],
    });
  }
  return "succeeded";
}

// ---------------------------------------------------------------------------------------------
// WhatsApp QR

/** "Generate QR": prepares the runtime and the plugin, asks the gateway for a QR, waits when one came. */
export async function start_qr_login(context: LoginContext, channelId = WHATSAPP_CHANNEL): Promise<void> {
  begin_attempt(context, channelId);
  patch_qr(context, { channelId, status: "starting", message: [key("app.preparing_tessoran_runtime")], image: "", sessionKey: "" });
  await context.paint();
  const entry = find_channel_provider(channelId);
  let sessionKey = "";
  let image = "";
  try {
    await prepareTessoranRuntime({ ensureGateway: false, ...remote_field(context) });
    patch_qr(context, { message: [key("app.preparing_provider_dependencies")] });
    await context.paint();
    const spec = channel_plugin_install_spec(entry);
    await prepareTessoranProvider({
      providerId: channelId,
      pluginId: channel_plugin_id(entry) ?? channelId,
      ...(spec ? { pluginInstallSpec: spec } : {}),
      ...remote_field(context),
    });
    const answer = await startTessoranChannelQrLogin({
      providerId: channelId,
      force: false,
      timeoutMs: QR_START_TIMEOUT_MS,
      ...remote_field(context),
    });
    image = answer.qrDataUrl ?? "";
    sessionKey = answer.sessionKey ?? "";
    patch_qr(context, {
      status: image ? "waiting" : "success",
      message: [text(answer.message ?? "")],
      image: is_data_image(image) ? image : "",
      sessionKey,
    });
  } catch (error) {
    patch_qr(context, { status: "error", message: [text(clean_gateway_error(error_text(error)))], image: "", sessionKey: "" });
    return;
  }
  if (image) await wait_qr_login(context, channelId, sessionKey);
}

/** "Check Binding": waits for the scan; a time-out keeps the session for another check. */
export async function wait_qr_login(context: LoginContext, channelId = WHATSAPP_CHANNEL, sessionKey?: string): Promise<void> {
  const keyToUse = sessionKey || context.logins.get().qr.sessionKey;
  const shown = context.logins.get().qr.message;
  patch_qr(context, {
    channelId,
    status: "waiting",
    ...(shown.length === 0 ? { message: [key("app.waiting_for_qr_scan")] } : {}),
  });
  try {
    const answer = await waitTessoranChannelQrLogin({
      providerId: channelId,
      ...(keyToUse ? { sessionKey: keyToUse } : {}),
      timeoutMs: QR_WAIT_TIMEOUT_MS,
      ...remote_field(context),
    });
    if (answer.connected === true) {
      patch_qr(context, { status: "success", message: [text(answer.message ?? "")], image: "", sessionKey: "" });
      await save_after_login(context, channelId);
    } else {
      patch_qr(context, {
        status: "idle",
        message: answer.message ? [text(answer.message)] : [key("app.waiting_for_qr_scan")],
      });
    }
  } catch (error) {
    const cause = error_text(error);
    const lower = cause.toLowerCase();
    if (lower.includes("gateway timeout after") || lower.includes("timed out after")) {
      patch_qr(context, { status: "idle", message: [key(QR_NOT_CONFIRMED)] });
    } else {
      patch_qr(context, { status: "error", message: [text(clean_gateway_error(cause))], sessionKey: "" });
    }
  }
}

/** "Logout": clears the channel's session; a cleared channel is pending again. */
export async function logout_channel(context: LoginContext, channelId: string): Promise<void> {
  patch_qr(context, { channelId, status: "starting", message: [key("app.clearing_channel_session")] });
  try {
    const answer = await logoutTessoranChannel({ providerId: channelId, ...remote_field(context) });
    const cleared = answer.cleared === true;
    patch_qr(context, { status: cleared ? "success" : "idle", message: [text(answer.message ?? "")], image: "", sessionKey: "" });
    if (cleared) {
      set_channel_status(context, channelId, "pending");
      update_record_channel(context.openRecord()?.id, (channel) => ({
        ...channel,
        testedByProvider: { ...(channel.testedByProvider ?? {}), [channelId]: false },
        providerStatus: { ...(channel.providerStatus ?? {}), [channelId]: "pending" },
      }));
    }
  } catch (error) {
    patch_qr(context, { status: "error", message: [text(error_text(error))] });
  }
}

// ---------------------------------------------------------------------------------------------
// Weixin and terminal logins

/** Weixin "Generate QR" and the other channels' "Sign In". */
export async function run_selected_channel_manual_login(context: LoginContext): Promise<void> {
  const channelId = context.form.get().selectedProviderId;
  const weixin = channelId === WEIXIN_CHANNEL;
  const localWindows = context.localWindows();
  const attempt = begin_attempt(context, channelId);
  const superseded = () => weixin && context.markers.attempt !== attempt;
  diagnose("runSelectedChannelManualLogin:start", { channelId, attempt, localWindows });
  patch_login(context, { channelId, status: "starting", message: [key("app.preparing_tessoran_runtime")] });
  await context.paint();
  if (weixin) {
    patch_login(context, { message: [key("app.clearing_channel_session")] });
    await context.paint();
    try {
      await logoutTessoranChannel({ providerId: channelId, ...remote_field(context) });
    } catch (error) {
      diagnose("runSelectedChannelManualLogin:logout-failed", { channelId, error: error_text(error) }, "warn");
    }
    if (superseded()) return;
    patch_login(context, { message: [key("app.preparing_tessoran_runtime")] });
    await context.paint();
  }
  try {
    await prepareTessoranRuntime({ ensureGateway: false, ...remote_field(context) });
    if (superseded()) return;
    const entry = find_channel_provider(channelId);
    const pluginId = channel_plugin_id(entry);
    if (pluginId && !(weixin && localWindows)) {
      patch_login(context, {
        ...(weixin ? { pluginInstalling: true } : {}),
        message: [key(weixin ? WEIXIN_INSTALL_TEXT : "app.preparing_provider_dependencies")],
      });
      await context.paint();
      const spec = channel_plugin_install_spec(entry);
      diagnose("runSelectedChannelManualLogin:prepare-provider", { channelId, pluginId });
      await prepareTessoranProvider({ providerId: channelId, pluginId, ...(spec ? { pluginInstallSpec: spec } : {}), ...remote_field(context) });
      if (superseded()) return;
    }
    if (weixin) {
      if (context.markers.connected) {
        context.markers.listening = false;
        const shown = context.logins.get().login.message;
        patch_login(context, {
          pluginInstalling: false,
          status: "success",
          ...(shown.length === 0 ? { message: [key("app.configuration_saved")] } : {}),
        });
        diagnose("runSelectedChannelManualLogin:connected-by-plugin-log", { channelId, attempt });
        if ((await save_after_login(context, channelId, attempt)) === "failed") {
          patch_login(context, { status: "error", message: [key("app.failed_to_apply_channel_settings")] });
        }
        return;
      }
      context.markers.listening = false;
      patch_login(context, { pluginInstalling: false, qrImage: "", loginLink: "", console: "" });
      if (localWindows) {
        patch_login(context, { pluginInstalling: true, message: [key(WEIXIN_INSTALL_TEXT)] });
        await context.paint();
      }
      const scope = context.scope();
      const answer = await startWeixinInlineLogin({ providerId: channelId, instanceScope: scope, ...remote_field(context) });
      if (superseded()) return;
      context.markers.sessionId = answer.sessionId;
      patch_login(context, { status: "starting", message: weixin_status_text(answer.message) });
      diagnose("runSelectedChannelManualLogin:session-started", { channelId, sessionId: answer.sessionId, attempt });
      void poll_weixin_inline_login(context, answer.sessionId, channelId, scope, attempt);
      return;
    }
    const answer = await runTessoranChannelLogin({ providerId: channelId, ...remote_field(context) });
    patch_login(context, { status: answer.success === true ? "success" : "error", message: [text(answer.message ?? "")] });
    if (answer.success !== true) set_channel_status(context, channelId, "error");
  } catch (error) {
    if (superseded()) return;
    diagnose("runSelectedChannelManualLogin:error", { channelId, attempt });
    patch_login(context, { status: "error", message: [text(error_text(error))], pluginInstalling: false });
    set_channel_status(context, channelId, "error");
  }
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls a Weixin login session until it ends, is superseded, or reaches the poll limit. */
export async function poll_weixin_inline_login(
  context: LoginContext,
  sessionId: string,
  channelId: string,
  scope: string,
  attempt: number,
): Promise<void> {
  const { markers } = context;
  for (let poll = 1; poll <= WEIXIN_POLL_LIMIT; poll += 1) {
    if (markers.attempt !== attempt) return;
    let answer;
    try {
      answer = await getWeixinInlineLoginStatus({ sessionId, instanceScope: scope });
    } catch (error) {
      if (markers.attempt !== attempt) return;
      patch_login(context, { status: "error", message: [text(error_text(error))] });
      set_channel_status(context, channelId, "error");
      return;
    }
    if (markers.attempt !== attempt) return;
    if (poll > 1 && markers.sessionId !== sessionId) return;
    const logs = answer.logs ?? "";
    const link = answer.loginUrl ?? "";
    if (logs.trim() || link.trim()) markers.freshOutput = true;
    patch_login(context, {
      console: logs,
      loginLink: is_http_link(link) ? link.trim() : "",
      message: weixin_status_text(answer.message),
    });
    if (answer.finished === true) {
      const fresh = markers.connected || markers.freshOutput || link.trim() !== "" || logs.trim() !== "";
      diagnose("poll_weixin_inline_login:finished", { channelId, sessionId, success: answer.success, fresh });
      if (answer.success === true) {
        patch_login(context, { status: "success" });
        if (!fresh) {
          patch_login(context, { status: "error", message: [key("app.weixin_inline_login_no_fresh_output")] });
          set_channel_status(context, channelId, "pending");
          return;
        }
        if ((await save_after_login(context, channelId, attempt)) === "failed") {
          patch_login(context, { status: "error", message: [key("app.failed_to_apply_channel_settings")] });
        }
      } else {
        patch_login(context, { status: "error" });
        set_channel_status(context, channelId, "error");
      }
      return;
    }
    patch_login(context, { status: "starting" });
    if (poll < WEIXIN_POLL_LIMIT) await sleep(WEIXIN_POLL_INTERVAL_MS);
  }
  if (markers.attempt !== attempt) return;
  patch_login(context, { status: "error", message: [key("app.weixin_inline_login_timeout")] });
}

/** One line of the Weixin plugin's install log, taken only while the current attempt listens. */
export function take_plugin_log(context: LoginContext, payload: ChannelPluginLogPayload): void {
  const { markers } = context;
  if (payload.scriptId !== WEIXIN_SCRIPT_ID || context.form.get().selectedProviderId !== WEIXIN_CHANNEL) return;
  const line = context.cleanLine(payload.line ?? "");
  if (!line || !markers.listening) return;
  if (payload.stream === "system" && line.includes("Starting install_weixin_channel")) {
    markers.installStarted = true;
    patch_login(context, { console: "" });
  }
  if (!markers.installStarted) return;
  const previous = context.logins.get().login.console;
  const lines = [...(previous ? previous.split("\n") : []), line].slice(-WEIXIN_CONSOLE_LINES);
  patch_login(context, { console: lines.join("\n") });
  markers.freshOutput = true;
  const link = weixin_qr_link(line);
  if (link) patch_login(context, { loginLink: link, pluginInstalling: false, message: weixin_status_text(line) });
  if (is_weixin_success_line(line)) {
    markers.connected = true;
    markers.listening = false;
    patch_login(context, { pluginInstalling: false, message: weixin_status_text(line) });
  }
  if (payload.stream === "stderr" || (payload.stream as string) === "reader") {
    patch_login(context, { message: weixin_status_text(line) });
  }
}

/** The login link drawn as a QR code (margin 1, 320 pixels, level M); empty for no link or a failure. */
export async function draw_login_qr(link: string): Promise<string> {
  if (!link || !is_http_link(link)) return "";
  try {
    return await QRCode.toDataURL(link, { margin: 1, width: 320, errorCorrectionLevel: "M" });
  } catch {
    return "";
  }
}

/**
 * Keeps the Weixin QR image drawn from the current login link; a drawing that finishes after the
 * link changed again is dropped.
 */
export function follow_login_link(logins: Store<ChannelLoginsState>): () => void {
  let drawnFor = logins.get().login.loginLink;
  const onChange = () => {
    const link = logins.get().login.loginLink;
    if (link === drawnFor) return;
    drawnFor = link;
    void draw_login_qr(link).then((image) => {
      if (logins.get().login.loginLink !== link) return;
      logins.update((state) => ({ ...state, login: { ...state.login, qrImage: image } }));
    });
  };
  return logins.subscribe(onChange);
}
