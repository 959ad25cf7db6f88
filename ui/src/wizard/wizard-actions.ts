// What the wizard's controls and the backend's install events do. The rules are the pure
// functions beside this file; here they meet the backend, the record list and the frame.

import {
  loadTessoranLocalProviderStatus,
  loadTessoranLocalSetupSnapshot,
  loadTessoranRemoteSetupSnapshot,
  startInstall,
  startRemoteInstall,
  type SetupSnapshotResponse,
} from "../api";
import { app_state, change_app_state, type CardTarget } from "../app/app-state";
import { open_instance } from "../app/open-instance";
import {
  install_done_handlers,
  install_error_handlers,
  install_log_handlers,
  install_started_handlers,
  install_step_handlers,
} from "../app/backend-events";
import { status_schedule } from "../app/status";
import { should_repoll_after_install } from "../app/status-schedule";
import { error_text } from "../bridge";
import type { UiLanguage } from "../i18n/language";
import { LOCAL_BROX_RENAME_QUESTION, fill_markers } from "../i18n/translate";
import { t, ui_language } from "../i18n/use-language";
import { reset_step_state, step_state } from "../steps";
import { instance_records } from "../store";
import type { InstanceRecord } from "../store/records";
import { wizard_connection } from "./connection";
import { apply_snapshot_to_wizard, overlay_provider_status, provider_id_lists } from "./existing-config";
import { finish_record, place_record } from "./finish";
import {
  apply_install_event,
  begin_install_run,
  clock_stamp,
  install_start_failed,
  install_start_request,
  install_started_answer,
  type InstallEvent,
} from "./install-run";
import {
  can_continue,
  can_go_back,
  continue_target,
  default_wizard_texts,
  follow_language,
  port_number,
  start_wizard_state,
  wizard_state,
  type WizardState,
} from "./wizard-state";

export const TICK_MS = 450;
export const ALREADY_EXISTS_MESSAGE =
  "app.a_local_brox_instance_already_exists_the_existing_instance_will_be_updated_instead_of_creating_a_new_one";

const change = (patch: (state: WizardState) => Partial<WizardState>) =>
  wizard_state.update((state) => ({ ...state, ...patch(state) }));

const is_open = () => app_state.get().wizardOpen;

/** Whether an answer asked for under `visit` still belongs to the step on screen. */
const still_here = (visit: number) => is_open() && wizard_state.get().visit === visit;

// ---------------------------------------------------------------------------------------------
// Opening and closing

/** Every wizard and step state back to its start value, and the dialog open at step 0. */
export function open_add_instance_wizard(): void {
  wizard_state.update((state) => start_wizard_state(ui_language.get(), state.visit + 1));
  reset_step_state();
  change_app_state(() => ({ wizardOpen: true, reinstall: null, uninstalled: null, gearMenu: null }));
}

/** The wizard aimed at a record whose runtime was uninstalled: its values, straight to the install. */
export function reinstall_instance(record: InstanceRecord): void {
  open_add_instance_wizard();
  const defaults = default_wizard_texts(ui_language.get());
  const connection = record.connection ?? {};
  const port = connection.sshPort ?? connection.port ?? 22;
  change(() => ({
    reinstallRecordId: record.id,
    name: record.brox?.name || defaults.name,
    description: record.brox?.description || defaults.description,
    installType: record.installType === "vps" ? "vps" : "local",
    authMethod: connection.authMethod === "ssh" ? "ssh" : "password",
    host: connection.host ?? "",
    sshPort: String(port),
    gatewayPort: String(connection.gatewayPort || 18789),
    username: connection.username || "root",
    password: connection.password ?? "",
    privateKey: connection.sshPrivateKey ?? "",
  }));
  enter_step(2);
}

/** "Reinstall now" of the reinstall question. */
export function reinstall_from_question(target: CardTarget): void {
  const list = instance_records.get();
  const record =
    (target.recordId !== null ? list.find((candidate) => candidate.id === target.recordId) : undefined) ??
    list.find((candidate) => candidate.card?.id === target.card.id);
  if (record) reinstall_instance(record);
  else {
    open_add_instance_wizard();
    change(() => ({
      name: target.card.title || default_wizard_texts(ui_language.get()).name,
      description: "",
      installType: String(target.card.ip).trim() === "127.0.0.1" ? "local" : "vps",
    }));
    enter_step(2);
  }
  change_app_state(() => ({ reinstall: target }));
}

/** Closes the dialog without storing anything; a running install goes on in the backend. */
export function close_add_instance_wizard(): void {
  change((state) => ({
    reinstallRecordId: null,
    sync: { ...state.sync, synced: false, snapshotApplied: false },
    step: 0,
    visit: state.visit + 1,
  }));
  change_app_state(() => ({ wizardOpen: false, reinstall: null }));
}

// ---------------------------------------------------------------------------------------------
// Fields

type TextField = "name" | "description" | "host" | "sshPort" | "username" | "password" | "privateKey";

export function set_wizard_field(field: TextField, value: string): void {
  change(() => ({ [field]: value }));
}

export function choose_install_type(installType: WizardState["installType"]): void {
  change(() => ({ installType }));
}

export function choose_auth_method(authMethod: WizardState["authMethod"]): void {
  change(() => ({ authMethod }));
}

export function toggle_private_key_shown(): void {
  change((state) => ({ privateKeyShown: !state.privateKeyShown }));
}

// ---------------------------------------------------------------------------------------------
// Navigation

function enter_step(step: number): void {
  change((state) => ({ step, visit: state.visit + 1 }));
  if (step === 2) start_install_run();
  if (step === 3 || step === 5 || step === 6) load_on_step_entry(step);
}

export function press_back(): void {
  const state = wizard_state.get();
  if (can_go_back(state)) enter_step(state.step - 1);
}

export function press_continue(): void {
  const state = wizard_state.get();
  if (!can_continue(state)) return;
  const next = continue_target(state);
  if (next === "finish") finish_add_instance_wizard();
  else enter_step(next);
}

// ---------------------------------------------------------------------------------------------
// The install run

function start_install_run(): void {
  wizard_state.update(begin_install_run);
  const state = wizard_state.get();
  const visit = state.visit;
  const start = install_start_request(state, app_state.get().systemInfo.operatingSystem);
  const answer = start.kind === "local" ? startInstall(start.request) : startRemoteInstall(start.request);
  answer.then(
    (started) => {
      if (!still_here(visit)) return;
      const runId = typeof started?.runId === "string" ? started.runId : "";
      wizard_state.update((s) =>
        runId ? install_started_answer(s, runId, clock_stamp()) : install_start_failed(s, "", clock_stamp()),
      );
    },
    (error: unknown) => {
      if (still_here(visit)) wizard_state.update((s) => install_start_failed(s, error_text(error), clock_stamp()));
    },
  );
}

function on_install_event(event: InstallEvent): void {
  wizard_state.update((state) => apply_install_event(state, event, clock_stamp()));
}

install_started_handlers.add((payload) => on_install_event({ kind: "started", payload }));
install_log_handlers.add((payload) => on_install_event({ kind: "log", payload }));
install_step_handlers.add((payload) => on_install_event({ kind: "step", payload }));
install_done_handlers.add((payload) => on_install_event({ kind: "done", payload }));
install_error_handlers.add((payload) => on_install_event({ kind: "error", payload }));

// ---------------------------------------------------------------------------------------------
// Existing configuration

function snapshot_request_of(state: WizardState): Promise<SetupSnapshotResponse> {
  const lists = provider_id_lists();
  if (state.installType === "local") return loadTessoranLocalSetupSnapshot(lists);
  const typed = wizard_connection(state);
  const remote = {
    host: state.host.trim(),
    port: port_number(state.sshPort, 22),
    username: state.username.trim() || "root",
    authMethod: state.authMethod,
    ...(state.authMethod === "password" ? { password: typed.password } : { sshPrivateKey: typed.sshPrivateKey }),
  };
  return loadTessoranRemoteSetupSnapshot({ ...remote, ...lists });
}

function sync_due(state: WizardState): boolean {
  return (
    is_open() &&
    state.step === 2 &&
    state.install.status === "done" &&
    state.install.alreadyInstalled &&
    !state.sync.synced &&
    state.sync.state !== "loading"
  );
}

/** The one sync of the runtime's configuration after a run that found it already installed. */
function sync_existing_configuration(): void {
  change((state) => ({ sync: { ...state.sync, state: "loading", message: "Syncing existing Tessoran configuration..." } }));
  const state = wizard_state.get();
  const visit = state.visit;
  snapshot_request_of(state).then(
    (snapshot) => {
      if (!still_here(visit)) return;
      if (snapshot.configExists) step_state.update((steps) => apply_snapshot_to_wizard(steps, snapshot));
      change((s) => ({
        sync: {
          ...s.sync,
          synced: true,
          snapshotApplied: true,
          state: snapshot.configExists ? "success" : "error",
          message: snapshot.configExists
            ? "Existing Tessoran configuration synced."
            : "Tessoran is installed but config was not found. You can continue to apply fresh settings.",
        },
      }));
    },
    () => {
      if (!still_here(visit)) return;
      change((s) => ({
        sync: {
          ...s.sync,
          synced: true,
          state: "error",
          message: "Failed to sync existing Tessoran configuration. You can still continue with default settings.",
        },
      }));
    },
  );
}

/** Steps 3, 5 and 6 after a local install read this machine's configuration and provider states. */
function load_on_step_entry(step: number): void {
  const state = wizard_state.get();
  if (state.installType !== "local") return;
  const visit = state.visit;
  const lists = provider_id_lists();
  if (state.install.status === "done" && !state.sync.snapshotApplied) {
    loadTessoranLocalSetupSnapshot(lists).then(
      (snapshot) => {
        if (!still_here(visit) || !snapshot.configExists) return;
        change((s) => ({ sync: { ...s.sync, snapshotApplied: true } }));
        step_state.update((steps) => apply_snapshot_to_wizard(steps, snapshot));
      },
      () => undefined,
    );
  }
  if (step === 3 || step === 6) {
    loadTessoranLocalProviderStatus(lists).then(
      (answer) => {
        if (still_here(visit)) step_state.update((steps) => overlay_provider_status(steps, answer));
      },
      () => undefined,
    );
  }
}

// ---------------------------------------------------------------------------------------------
// Finishing

/** Stores the record, closes the wizard and, right after, opens the new instance. */
export function finish_add_instance_wizard(): void {
  const wizard = wizard_state.get();
  const systemInfo = app_state.get().systemInfo;
  const result = finish_record({
    list: instance_records.get(),
    wizard,
    steps: step_state.get(),
    systemInfo,
    now: Date.now(),
    questions: {
      alert: (text) => window.alert(text),
      confirm: (text) => window.confirm(text),
      translate: t,
      fill: fill_markers,
    },
    renameQuestion: LOCAL_BROX_RENAME_QUESTION,
    alreadyExistsMessage: ALREADY_EXISTS_MESSAGE,
  });
  instance_records.update((list) => place_record(list, result));
  close_add_instance_wizard();
  change_app_state(() => ({ uninstalled: null }));
  const card = result.record.card!;
  setTimeout(() => {
    change_app_state(() => ({ view: "instances" }));
    open_instance(card);
    if (should_repoll_after_install(wizard.installType, systemInfo.operatingSystem)) {
      status_schedule.schedule_status_repolls(card.id);
    }
  }, 0);
}

// ---------------------------------------------------------------------------------------------
// What follows the state by itself: the installing dots, the sync, the language of the defaults

let tick: ReturnType<typeof setInterval> | null = null;

function follow_state(): void {
  const state = wizard_state.get();
  const ticking = is_open() && state.step === 2 && state.install.status === "running";
  if (ticking && tick === null) {
    tick = setInterval(() => change((s) => ({ install: { ...s.install, tick: s.install.tick + 1 } })), TICK_MS);
  } else if (!ticking && tick !== null) {
    clearInterval(tick);
    tick = null;
  }
  if (!ticking && state.install.tick !== 0) change((s) => ({ install: { ...s.install, tick: 0 } }));
  if (sync_due(wizard_state.get())) sync_existing_configuration();
}

wizard_state.subscribe(follow_state);
app_state.subscribe(follow_state);

let language: UiLanguage = ui_language.get();
ui_language.subscribe(() => {
  const next = ui_language.get();
  const before = language;
  language = next;
  wizard_state.update((state) => follow_language(state, before, next));
});
