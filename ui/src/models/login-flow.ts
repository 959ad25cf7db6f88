// The provider login started by the model form's "Sign In": a backend session that is polled, the
// pages it reports opened in the system browser, the user's pasted callback relayed, and the login
// verified with the runtime. A flow runs to its end whatever the form does meanwhile.

import {
  checkModelAuthStatus,
  completeModelAuthLoginSession,
  getModelAuthLoginSessionStatus,
  startModelAuthLoginSession,
  submitModelAuthLoginSessionInput,
} from "../api";
import { error_text, openUrl } from "../bridge";
import { EMPTY_PHRASE, key, text, type Phrase, type PhrasePart } from "../common/phrase";
import { CLI_MISSING, OAUTH_NOT_COMPLETED, mark_provider, type ModelContext } from "./apply";
import { model_login_spec, tunnel_port, type LoginState } from "./model-form";
import { current_auth_option, current_model_provider } from "../steps";

export const POLL_INTERVAL_MS = 1500;
export const VERIFY_INTERVAL_MS = 2000;
export const COMPLETION_MESSAGE = "Model auth login verified by Tessoran Studio.";

export const LOGIN_TEXTS = {
  browserAsked: "app.the_browser_has_been_asked_to_open_the_authorization_page_you_can_also_use_the_link_below",
  pasteHere: "app.after_authorization_paste_the_redirect_url_or_auth_code_here",
  githubDevice: "app.open_the_github_device_login_page_in_your_browser_first_then_enter_the_code_below",
  finishInBrowser: "app.finish_authorization_in_your_browser",
  url: "app.url",
  code: "app.code",
  submitted: "app.authorization_callback_submitted_waiting_for_tessoran_to_finish_login",
  verified: "app.oauth_login_verified",
} as const;

/** Only web addresses from command output are handed to the system browser. */
export function is_web_address(address: string): boolean {
  try {
    const { protocol } = new URL(address);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const trimmed = (value: unknown) => (typeof value === "string" ? value.trim() : "");

function lines_phrase(lines: PhrasePart[][]): Phrase {
  const out: PhrasePart[] = [];
  for (const line of lines) {
    if (out.length > 0) out.push(text("\n"));
    out.push(...line);
  }
  return out;
}

/** Sets the login state from the latest value, so a typed input is never lost. */
function patch_login(context: ModelContext, change: Partial<LoginState>): void {
  context.login.update((state) => ({ ...state, ...change }));
}

/** Starts the login of the form's current provider and option and runs it to its end. */
export async function run_model_auth_login_flow(context: ModelContext): Promise<void> {
  const state = context.form.get();
  const provider = current_model_provider(state);
  const option = current_auth_option(state);
  const spec = model_login_spec(provider, option);
  const target = context.target();
  const recordId = context.openRecord()?.id;
  const remote = target ? { remote: target } : {};

  const fail = (message: Phrase) => {
    patch_login(context, { status: "error", message });
    mark_provider(context, recordId, provider.id, "error");
  };
  const fail_with = (error: unknown) => {
    const cause = error_text(error);
    fail(cause ? [text(cause)] : [key(CLI_MISSING)]);
  };
  const succeed = () => {
    patch_login(context, { status: "success", message: [key(LOGIN_TEXTS.verified)], awaitingInput: false, inputPrompt: "" });
    mark_provider(context, recordId, provider.id, "success");
  };

  if (!spec) return fail([key(CLI_MISSING)]);
  const verify = async () =>
    (await checkModelAuthStatus({ providerId: spec.providerId, expectedAuthMode: spec.expectedAuthMode, ...remote }))
      ?.verified === true;

  patch_login(context, {
    status: "running",
    message: EMPTY_PHRASE,
    loginUrl: "",
    verificationUri: "",
    userCode: "",
    inputPrompt: "",
    input: "",
    sessionId: "",
    awaitingInput: false,
    lastOpenedUrl: "",
  });
  context.form.update((current) => ({
    ...current,
    providerStatus: { ...current.providerStatus, [provider.id]: "pending" },
  }));

  const port = tunnel_port(context.installType(), option, spec, target);
  let lastOpened = "";
  const open_once = (address: string) => {
    if (!address || address === lastOpened || !is_web_address(address)) return;
    lastOpened = address;
    patch_login(context, { lastOpenedUrl: address });
    openUrl(address).catch(() => undefined);
  };

  try {
    const started = await startModelAuthLoginSession({
      providerId: spec.providerId,
      ...(spec.methodId !== undefined ? { methodId: spec.methodId } : {}),
      loginMode: spec.loginMode,
      ...(port !== null ? { remoteTunnelPort: port } : {}),
      ...remote,
    });
    const sessionId = trimmed(started?.sessionId);
    if (!sessionId) return fail([text("failed to start model auth login session")]);
    patch_login(context, { sessionId });

    const polls = port !== null ? 180 : 120;
    for (let poll = 1; poll <= polls; poll += 1) {
      const status = await getModelAuthLoginSessionStatus({ sessionId });
      const verificationUri = trimmed(status.verificationUri);
      const userCode = trimmed(status.userCode);
      const loginUrl = trimmed(status.loginUrl);
      const inputPrompt = trimmed(status.inputPrompt);
      const awaitingInput = status.awaitingInput === true;
      const statusMessage = trimmed(status.message);
      open_once(verificationUri);
      open_once(loginUrl);

      let message: Phrase | null = null;
      if (loginUrl || awaitingInput) {
        const lines: PhrasePart[][] = [];
        if (loginUrl) lines.push([key(LOGIN_TEXTS.browserAsked)]);
        if (inputPrompt) lines.push([text(inputPrompt)]);
        else if (awaitingInput) lines.push([key(LOGIN_TEXTS.pasteHere)]);
        if (statusMessage) lines.push([text(statusMessage)]);
        message = lines_phrase(lines);
      } else if (verificationUri || userCode) {
        const lines: PhrasePart[][] = [
          [key(spec.loginMode === "github-copilot" ? LOGIN_TEXTS.githubDevice : LOGIN_TEXTS.finishInBrowser)],
        ];
        if (verificationUri) lines.push([key(LOGIN_TEXTS.url), text(": "), text(verificationUri)]);
        if (userCode) lines.push([key(LOGIN_TEXTS.code), text(": "), text(userCode)]);
        if (statusMessage) lines.push([text(statusMessage)]);
        message = lines_phrase(lines);
      } else if (statusMessage) {
        message = [text(statusMessage)];
      }
      patch_login(context, {
        verificationUri,
        userCode,
        loginUrl,
        inputPrompt,
        awaitingInput,
        ...(message ? { message } : {}),
      });

      if (spec.expectedAuthMode === "token" && (userCode || verificationUri || status.status === "waiting")) {
        if (await verify()) {
          succeed();
          await completeModelAuthLoginSession({ sessionId, success: true, message: COMPLETION_MESSAGE }).catch(
            () => undefined,
          );
          return;
        }
      }

      if (status.finished === true) {
        if (status.success !== true) {
          return fail(statusMessage ? [text(statusMessage)] : [key(CLI_MISSING)]);
        }
        const checks = port !== null ? 120 : 45;
        for (let check = 1; check <= checks; check += 1) {
          if (await verify()) return succeed();
          if (check < checks) await sleep(VERIFY_INTERVAL_MS);
        }
        return fail([key(OAUTH_NOT_COMPLETED)]);
      }
      if (poll < polls) await sleep(POLL_INTERVAL_MS);
    }
    fail([key(OAUTH_NOT_COMPLETED)]);
  } catch (error) {
    fail_with(error);
  }
}

/** "Submit Callback": relays the pasted redirect address or code to the running session. */
export async function submit_login_input(context: ModelContext): Promise<void> {
  const { sessionId, input } = context.login.get();
  const value = input.trim();
  if (!sessionId.trim() || !value) return;
  patch_login(context, { status: "running" });
  try {
    await submitModelAuthLoginSessionInput({ sessionId, input: value });
    patch_login(context, { awaitingInput: false, inputPrompt: "", message: [key(LOGIN_TEXTS.submitted)] });
  } catch (error) {
    patch_login(context, { status: "error", message: [text(error_text(error))] });
  }
}

// ---------------------------------------------------------------------------------------------
// The panel

const ESCAPES = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;
const HIDDEN_LINE = /^(https?:\/\/|url:|地址:|code:|授权码:)/i;

export const PANEL_SUCCESS = "app.authorization_succeeded_you_can_click_add_model_now";

/**
 * The lines the panel shows of a drawn login message: escapes removed, trimmed, blanks dropped,
 * and the lines that repeat an address or the code (those have their own places) dropped.
 */
export function panel_lines(login: Pick<LoginState, "status">, drawnMessage: string, translate: (text: string) => string): string[] {
  if (login.status === "success") return [translate(PANEL_SUCCESS)];
  return drawnMessage
    .replace(ESCAPES, "")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !HIDDEN_LINE.test(line));
}

/** Whether the panel shows at all. */
export function panel_visible(login: LoginState, lines: readonly string[]): boolean {
  return lines.length > 0 || login.awaitingInput || login.loginUrl !== "" || login.userCode !== "";
}

/** The address "Open Browser" opens, or empty when the button is not shown. */
export function open_browser_address(login: LoginState): string {
  if (login.status !== "running") return "";
  const address = login.verificationUri || login.loginUrl;
  return is_web_address(address) ? address : "";
}
