import { useRef, type KeyboardEvent } from "react";
import { app_state } from "../app/app-state";
import { use_store } from "../common/store";
import { Tip } from "../common/Tip";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { choose_auth_method, choose_install_type, set_wizard_field, toggle_private_key_shown } from "./wizard-actions";
import { wizard_state, type InstallType } from "./wizard-state";

const CHOICES: readonly { type: InstallType; icon: string; title: string; text: string }[] = [
  { type: "local", icon: "💻", title: "app.local_installation", text: "app.install_directly_on_this_machine_for_development_or_testing" },
  { type: "vps", icon: "🗄️", title: "app.cloud_server_install", text: "app.connect_to_an_existing_cloud_server_via_ssh_aws_digitalocean_etc" },
];

// The first marker line of a PEM RSA private key: a hint of the expected form, not a key.
const KEY_PLACEHOLDER = "-----BEGIN RSA PRIVATE KEY-----";

/** The two install types as one radio group: arrow keys move the choice, Space takes it. */
function TypeChoice() {
  const { t } = useLanguage();
  const { installType } = use_store(wizard_state);
  const cards = useRef<(HTMLDivElement | null)[]>([]);
  const move = (index: number) => {
    const next = (index + CHOICES.length) % CHOICES.length;
    choose_install_type(CHOICES[next]!.type);
    cards.current[next]?.focus();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>, index: number) => {
    if (event.key === "ArrowRight" || event.key === "ArrowDown") move(index + 1);
    else if (event.key === "ArrowLeft" || event.key === "ArrowUp") move(index - 1);
    else if (event.key === " ") choose_install_type(CHOICES[index]!.type);
    else return;
    event.preventDefault();
  };
  return (
    <div className="wizard-types" role="radiogroup" aria-label={t("How do you want to install?")}>
      {CHOICES.map((choice, index) => {
        const chosen = choice.type === installType;
        return (
          <div
            key={choice.type}
            ref={(element) => {
              cards.current[index] = element;
            }}
            id={`wizard-type-${choice.type}`}
            className={`wizard-type ${chosen ? "chosen" : ""}`}
            role="radio"
            aria-checked={chosen}
            tabIndex={chosen ? 0 : -1}
            onClick={() => choose_install_type(choice.type)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            <span className="wizard-type-icon" aria-hidden="true">
              {choice.icon}
            </span>
            <strong>{t(choice.title)}</strong>
            <span>{t(choice.text)}</span>
          </div>
        );
      })}
    </div>
  );
}

function SystemInfoBox() {
  const { t } = useLanguage();
  const { systemInfo, systemInfoLoading } = use_store(app_state);
  const rows: [string, string][] = [
    ["app.computer_name", systemInfo.computerName],
    ["app.operating_system", systemInfo.operatingSystem],
    ["app.processor", systemInfo.cpu],
    ["app.memory", systemInfo.memory],
    ["app.available_storage", systemInfo.availableStorage],
  ];
  return (
    <section className="wizard-box" id="wizard-system-info">
      <h4>{t("app.system_info")}</h4>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{t(label)}</dt>
            <dd>
              <TokenText text={t(value)} />
            </dd>
          </div>
        ))}
      </dl>
      <p className="note">
        {t(systemInfoLoading ? "app.reading_local_system_information" : "app.this_information_is_detected_from_your_current_device")}
      </p>
    </section>
  );
}

function ServerForm() {
  const { t } = useLanguage();
  const state = use_store(wizard_state);
  return (
    <section className="wizard-box" id="wizard-server">
      <h4>{t("app.vps_connection_details")}</h4>
      <div className="wizard-form">
        <label className="field">
          <span>{t("app.ip_address_or_hostname")}</span>
          <input
            id="wizard-host"
            type="text"
            autoComplete="off"
            value={state.host}
            placeholder={t("app.value_192_168_1_1_or_example_com")}
            onChange={(event) => set_wizard_field("host", event.target.value)}
          />
        </label>
        <label className="field">
          <span>{t("app.ssh_port")}</span>
          <input
            id="wizard-ssh-port"
            type="text"
            inputMode="numeric"
            autoComplete="off"
            value={state.sshPort}
            onChange={(event) => set_wizard_field("sshPort", event.target.value)}
          />
        </label>
        <label className="field">
          <span>{t("app.authentication_method")}</span>
          <select
            id="wizard-auth-method"
            value={state.authMethod}
            onChange={(event) => choose_auth_method(event.target.value === "ssh" ? "ssh" : "password")}
          >
            <option value="ssh">{t("app.ssh_key")}</option>
            <option value="password">{t("app.password")}</option>
          </select>
        </label>
        <label className="field">
          <span>{t("app.username")}</span>
          <input
            id="wizard-username"
            type="text"
            autoComplete="off"
            value={state.username}
            onChange={(event) => set_wizard_field("username", event.target.value)}
          />
        </label>
        {state.authMethod === "password" ? (
          <label className="field">
            <span>{t("app.password")}</span>
            <input
              id="wizard-password"
              type="password"
              autoComplete="off"
              value={state.password}
              placeholder={t("app.enter_password")}
              onChange={(event) => set_wizard_field("password", event.target.value)}
            />
          </label>
        ) : (
          <div className="field wizard-key">
            <label htmlFor="wizard-private-key">{t("app.ssh_private_key")}</label>
            <div className="wizard-key-row">
              <textarea
                id="wizard-private-key"
                rows={4}
                spellCheck={false}
                autoComplete="off"
                className={state.privateKeyShown ? "" : "masked"}
                value={state.privateKey}
                placeholder={KEY_PLACEHOLDER}
                onChange={(event) => set_wizard_field("privateKey", event.target.value)}
              />
              <Tip text={t("app.toggle_key_visibility")}>
                <button
                  type="button"
                  id="wizard-key-toggle"
                  className="button wizard-eye"
                  aria-label={t("app.toggle_key_visibility")}
                  aria-pressed={state.privateKeyShown}
                  onClick={toggle_private_key_shown}
                >
                  ◉
                </button>
              </Tip>
            </div>
          </div>
        )}
      </div>
      <p className="note">
        {t(
          state.authMethod === "ssh"
            ? "app.your_ssh_private_key_is_encrypted_and_stored_securely"
            : "app.use_a_dedicated_low_privilege_account_whenever_possible",
        )}
      </p>
    </section>
  );
}

/** Step 1: this machine or a cloud server, and what each needs. */
export function TypeStep() {
  const { installType } = use_store(wizard_state);
  return (
    <section className="wizard-type-step">
      <TypeChoice />
      {installType === "local" ? <SystemInfoBox /> : <ServerForm />}
    </section>
  );
}
