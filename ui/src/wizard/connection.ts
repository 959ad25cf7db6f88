// Where the steps and the logins they start do their work: the open cloud-server instance, else
// the server typed into the wizard, else this machine.

import type { RemoteTessoranConnectionRequest } from "../api";
import { app_state, find_card_record } from "../app/app-state";
import { instance_records } from "../store";
import { record_connection_request } from "../store/operations";
import { wizard_state, type WizardState } from "./wizard-state";

/** The SSH port as typed, when it is a positive number. */
function typed_port(text: string): number | undefined {
  const value = Number(text.trim());
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

/** The connection the wizard's server fields describe, as typed (both secrets, whatever the method). */
export function wizard_connection(state: WizardState): RemoteTessoranConnectionRequest {
  const request: RemoteTessoranConnectionRequest = {
    host: state.host,
    username: state.username,
    authMethod: state.authMethod,
    password: state.password,
    sshPrivateKey: state.privateKey,
  };
  const port = typed_port(state.sshPort);
  if (port !== undefined) request.port = port;
  return request;
}

function open_record() {
  const card = app_state.get().openInstance;
  return card ? { card, record: find_card_record(instance_records.get(), card) } : null;
}

/** The open cloud-server instance's connection, else the wizard's server, else none (this machine). */
export function current_remote_connection(): RemoteTessoranConnectionRequest | null {
  const open = open_record();
  if (open?.record?.installType === "vps") return record_connection_request(open.record);
  const wizard = wizard_state.get();
  return wizard.installType === "vps" ? wizard_connection(wizard) : null;
}

/** The key that keeps one instance's logins apart from another's. */
export function activeInstanceScope(): string {
  const open = open_record();
  if (open?.record) return open.record.id;
  if (open) return open.card.id;
  const w = wizard_state.get();
  return `${w.installType}:${w.host.trim() || "local"}:${w.sshPort.trim() || "22"}:${w.username.trim() || "default"}`;
}

/** The wizard's server when its install type is a cloud server, else none (this machine). */
export function wizard_target(): RemoteTessoranConnectionRequest | null {
  const wizard = wizard_state.get();
  return wizard.installType === "vps" ? wizard_connection(wizard) : null;
}

/** The open instance's server when it is a cloud server, else none (this machine or nothing open). */
export function open_record_target(): RemoteTessoranConnectionRequest | null {
  const open = open_record();
  return open?.record?.installType === "vps" ? record_connection_request(open.record) : null;
}

/** Where a step shown now works: the wizard's target while the wizard is open, else the open instance's. */
export function step_target(): RemoteTessoranConnectionRequest | null {
  return app_state.get().wizardOpen ? wizard_target() : open_record_target();
}
