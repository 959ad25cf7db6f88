import { app_state } from "../app/app-state";
import { visible_setting_fields } from "../catalog/channels-tools";
import type { ChannelProviderInfo } from "../catalog/types";
import { draw_phrase, type Phrase } from "../common/phrase";
import { use_store } from "../common/store";
import { PATH_SEPARATORS, Token, TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { channel_actions, channel_context, channel_form, channel_logins, edit_value } from "./channel-state";
import { channel_hint, channel_summary, channel_values, imessage_blocked, selected_channel, target_system } from "./channel-form";
import { OFFICIAL_LOGIN_COMMANDS, WEIXIN_INSTALLER_COMMAND, WHATSAPP_CHANNEL, is_data_image } from "./logins";
import { WEIXIN_CHANNEL } from "./save";
import { SettingFields } from "./SettingFields";
import "./channels.css";

/** Whether the iMessage restriction holds for the form's channel on the current target. */
export function use_channel_blocked(): boolean {
  const state = use_store(channel_form);
  const { systemInfo } = use_store(app_state);
  const context = channel_context();
  const system = target_system(Boolean(context.target()), context.openRecord(), systemInfo.operatingSystem);
  return imessage_blocked(state.selectedProviderId, system);
}

function Message({ phrase, status, id }: { phrase: Phrase; status: string; id?: string }) {
  const { t } = useLanguage();
  const shown = draw_phrase(phrase, t);
  if (!shown) return null;
  return (
    <p id={id} className={`message ${status}`} data-status={status}>
      <TokenText text={shown} />
    </p>
  );
}

function WhatsAppPane({ hint }: { hint: string | null }) {
  const { t } = useLanguage();
  const { qr } = use_store(channel_logins);
  const message = draw_phrase(qr.message, t);
  return (
    <div className="login-pane">
      <div className="login-notes">
        <p className="hint">{t("app.this_channel_requires_plugin_installation")}</p>
        {hint && <p className="hint">{t(hint)}</p>}
        <p>{t("app.use_the_official_tessoran_qr_login_flow_from_this_page")}</p>
        <p className="hint">{t("app.no_required_fields_for_this_channel_enable_it_and_complete_pairing_runtime_setup_later")}</p>
        <p id="channel-qr-message" className={`message ${qr.status}`} data-status={qr.status}>
          <TokenText text={message || t("app.use_the_official_tessoran_qr_login_flow_from_this_page")} />
        </p>
      </div>
      <div className="qr-pane">
        <h5>{t("app.qr_binding")}</h5>
        {qr.channelId === WHATSAPP_CHANNEL && is_data_image(qr.image) && qr.image ? (
          <img id="channel-qr-image" src={qr.image} alt={t("app.channel_qr_code")} width={240} height={240} />
        ) : (
          <p className="qr-placeholder">{t("app.weixin_generating_qr_hint")}</p>
        )}
      </div>
    </div>
  );
}

function WeixinPane({ hint, remote }: { hint: string | null; remote: boolean }) {
  const { t } = useLanguage();
  const { login } = use_store(channel_logins);
  const mine = login.channelId === WEIXIN_CHANNEL;
  const message = mine ? draw_phrase(login.message, t) : "";
  const consoleText = (mine && login.console) || message || t("app.weixin_waiting_for_console_output");
  const savedShown = login.saved && mine;
  return (
    <div className="login-pane">
      <div className="login-notes">
        {hint && <p className="hint">{t(hint)}</p>}
        <p>{t("app.weixin_inline_login_hint")}</p>
        <p className="hint">{t("app.weixin_official_npx_install_hint")}</p>
        <code className="command">{WEIXIN_INSTALLER_COMMAND}</code>
        {remote && <p className="hint">{t("app.weixin_remote_install_wait_hint")}</p>}
        <pre id="weixin-console" className="console" aria-live="polite">
          {consoleText}
        </pre>
        <code className="command">{OFFICIAL_LOGIN_COMMANDS[WEIXIN_CHANNEL]}</code>
        <p className="hint">{t("app.weixin_terminal_fallback_hint")}</p>
      </div>
      <div className="qr-pane">
        <h5>{t("app.qr_binding")}</h5>
        {savedShown ? (
          <p id="weixin-saved" className="message success">
            {t("app.configuration_saved")}
          </p>
        ) : mine && is_data_image(login.qrImage) ? (
          <img id="weixin-qr-image" src={login.qrImage} alt={t("app.channel_qr_code")} width={240} height={240} />
        ) : (
          <p className="qr-placeholder">
            {mine && login.pluginInstalling ? t("app.weixin_qr_placeholder_wait_plugin") : t("app.weixin_generating_qr_hint")}
          </p>
        )}
        {!savedShown && mine && login.loginLink && (
          <p id="weixin-login-link" className="login-link">
            <Token text={login.loginLink} separators={PATH_SEPARATORS} />
          </p>
        )}
      </div>
    </div>
  );
}

function CommandLoginPane({ channel, blocked }: { channel: ChannelProviderInfo; blocked: boolean }) {
  const { t } = useLanguage();
  const { login } = use_store(channel_logins);
  const starting = login.status === "starting";
  return (
    <div className="command-login">
      <h5>{t("app.official_login_command")}</h5>
      <button type="button" id="channel-sign-in" className="button" disabled={starting || blocked} onClick={() => void channel_actions.manual_login()}>
        {starting ? t("app.preparing_tessoran_runtime") : t("app.sign_in")}
      </button>
      <code className="command">{OFFICIAL_LOGIN_COMMANDS[channel.id]}</code>
      {login.channelId === channel.id && <Message id="channel-login-message" phrase={login.message} status={login.status} />}
    </div>
  );
}

/** The channel settings card of the wizard's Channel step and of the Add Channel dialog. */
export function ChannelCard() {
  const { t } = useLanguage();
  const state = use_store(channel_form);
  const logins = use_store(channel_logins);
  const { systemInfo } = use_store(app_state);
  const channel = selected_channel(state);
  const values = channel_values(state, channel.id);
  const context = channel_context();
  const remote = Boolean(context.target());
  const system = target_system(remote, context.openRecord(), systemInfo.operatingSystem);
  const blocked = imessage_blocked(channel.id, system);
  const hint = channel_hint(channel.id, remote, system);
  const fields = visible_setting_fields(channel, values);
  const qrBusy = logins.qr.status === "starting" || logins.qr.status === "waiting";
  const weixinStarting = logins.login.status === "starting";
  const summary = channel_summary(values);
  const whatsapp = channel.id === WHATSAPP_CHANNEL;
  const weixin = channel.id === WEIXIN_CHANNEL;

  return (
    <section className="channel-card" id="channel-card" data-channel={channel.id}>
      <header className="channel-card-header">
        <span className="channel-icon" aria-hidden="true">
          {channel.icon}
        </span>
        <div>
          <h4>{t(channel.label)}</h4>
          <p className="muted">{t(channel.description)}</p>
        </div>
        {channel.docsUrl && (
          <a href={channel.docsUrl} target="_blank" rel="noreferrer" className="docs-link">
            {t("app.provider_docs")}
          </a>
        )}
        <span className="channel-login-buttons">
          {whatsapp && (
            <>
              <button type="button" id="channel-generate-qr" className="button" disabled={qrBusy || blocked} onClick={() => void channel_actions.generate_qr()}>
                {t("app.generate_qr")}
              </button>
              <button type="button" id="channel-check-binding" className="button" disabled={qrBusy || blocked} onClick={() => void channel_actions.check_binding()}>
                {t("app.check_binding")}
              </button>
              <button type="button" id="channel-logout" className="button" disabled={qrBusy || blocked} onClick={() => void channel_actions.logout()}>
                {t("app.logout")}
              </button>
            </>
          )}
          {weixin && (
            <button type="button" id="weixin-generate-qr" className="button" disabled={weixinStarting || blocked} onClick={() => void channel_actions.manual_login()}>
              {weixinStarting ? t("app.preparing_tessoran_runtime") : t("app.generate_qr")}
            </button>
          )}
        </span>
      </header>
      <div className="channel-card-body">
        {!whatsapp && !weixin && (
          <div className="channel-summary">
            <p>
              <span className="muted">{t("app.channel_object_name")}</span> {summary.name ?? t(channel.label)}
            </p>
            <p>
              <span className="muted">{t("app.channel_conversation_id")}</span> {summary.conversation || t("app.n_a")}
            </p>
            {channel.pluginRequired && <p className="hint">{t("app.this_channel_requires_plugin_installation")}</p>}
            {hint && <p className="hint" id="channel-hint">{t(hint)}</p>}
            {fields.length === 0 && <p className="hint">{t("app.no_required_fields_for_this_channel_enable_it_and_complete_pairing_runtime_setup_later")}</p>}
          </div>
        )}
        <SettingFields fields={fields} values={values} idPrefix="channel-field-" onEdit={edit_value} />
        {whatsapp && <WhatsAppPane hint={hint} />}
        {weixin && <WeixinPane hint={hint} remote={remote} />}
        {!weixin && OFFICIAL_LOGIN_COMMANDS[channel.id] && <CommandLoginPane channel={channel} blocked={blocked} />}
      </div>
      <footer className="channel-card-footer">
        <span className={`pill ${state.saveState === "success" ? "active" : ""}`}>
          {state.saveState === "success" ? t("app.configuration_saved") : t("app.connection_not_tested")}
        </span>
        <p id="channel-save-message" className={`message ${state.saveState}`} data-status={state.saveState}>
          <TokenText text={state.saveMessage || t("app.only_required_fields_are_shown_to_keep_setup_simple")} />
        </p>
      </footer>
    </section>
  );
}
