import { useState } from "react";
import { ModelProvidersInDisplayOrder } from "../catalog/model-providers";
import { draw_phrase } from "../common/phrase";
import { use_store } from "../common/store";
import { PATH_SEPARATORS, Token, TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import { openUrl } from "../bridge";
import { open_browser_address, panel_lines, panel_visible } from "./login-flow";
import { current_base_url, custom_ids, is_busy, model_login_spec, needs_credential } from "./model-form";
import { actions, model_form, model_login, pick_provider } from "./models-state";
import {
  add_custom_model,
  choose_auth_option,
  current_auth_option,
  current_model_provider,
  current_provider_form,
  set_model_form_field,
  toggle_model,
} from "../steps";
import "./models.css";

const BADGE: Record<string, string> = { success: "✓", error: "!" };

function tone(status: string): string {
  return status === "error" ? "message error" : status === "success" ? "message success" : "message";
}

/** The login status panel inside the engine card. */
function LoginPanel() {
  const { t } = useLanguage();
  const login = use_store(model_login);
  const lines = panel_lines(login, draw_phrase(login.message, t), t);
  if (!panel_visible(login, lines)) return null;
  const address = open_browser_address(login);
  const canSubmit = login.sessionId.trim() !== "" && login.input.trim() !== "" && login.status === "running";
  return (
    <div id="model-login-panel" className={`login-panel ${login.status}`} data-status={login.status} aria-live="polite">
      {lines.map((line, index) => (
        <p key={index}>
          <TokenText text={line} />
        </p>
      ))}
      {login.userCode && (
        <div className="login-code">
          <span>{t("app.enter_this_code_in_the_browser_first")}</span>
          <code id="model-login-code">{login.userCode}</code>
        </div>
      )}
      {address && (
        <button type="button" id="model-open-browser" className="button" onClick={() => void openUrl(address).catch(() => undefined)}>
          {t("app.open_browser")}
        </button>
      )}
      {login.awaitingInput && (
        <div className="login-input">
          <label htmlFor="model-login-input">{login.inputPrompt || t("app.paste_redirect_url_or_auth_code")}</label>
          <input
            id="model-login-input"
            type="text"
            autoComplete="off"
            placeholder={t("app.paste_the_browser_redirect_url_or_auth_code")}
            value={login.input}
            onChange={(event) => {
              const input = event.target.value;
              model_login.update((state) => ({ ...state, input }));
            }}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              // Enter here submits the callback, never the dialog's primary button.
              event.preventDefault();
              event.stopPropagation();
              if (canSubmit) void actions.submit_input();
            }}
          />
          <button type="button" id="model-login-submit" className="button" disabled={!canSubmit} onClick={() => void actions.submit_input()}>
            {t("app.submit_callback")}
          </button>
        </div>
      )}
    </div>
  );
}

/** The model form of the wizard's Models step ("wizard") and of the Add Model dialog ("dialog"). */
export function ModelForm({ mode }: { mode: "wizard" | "dialog" }) {
  const { t } = useLanguage();
  const state = use_store(model_form);
  const login = use_store(model_login);
  const [reveal, setReveal] = useState(false);
  const provider = current_model_provider(state);
  const option = current_auth_option(state);
  const form = current_provider_form(state);
  const spec = model_login_spec(provider, option);
  const baseUrl = current_base_url(state);
  const busy = is_busy(state, login);
  const selected = new Set(state.selectedModelIds);
  const edit = (change: Parameters<typeof model_form.update>[0]) => model_form.update(change);

  const chooser =
    mode === "wizard" ? (
      <nav className="model-provider-list" aria-label={t("app.model_providers")}>
        <h4>{t("app.model_providers")}</h4>
        {ModelProvidersInDisplayOrder.map((entry) => (
          <button
            key={entry.id}
            type="button"
            data-provider={entry.id}
            className={`provider-item ${entry.id === provider.id ? "selected" : ""}`}
            aria-pressed={entry.id === provider.id}
            onClick={() => pick_provider(entry.id)}
          >
            <span>{t(entry.label)}</span>
            <span className={`provider-badge ${state.providerStatus[entry.id] ?? "pending"}`}>{BADGE[state.providerStatus[entry.id] ?? ""] ?? "○"}</span>
          </button>
        ))}
      </nav>
    ) : (
      <label className="field">
        <span>{t("app.model_provider")}</span>
        <select id="model-provider-select" value={provider.id} onChange={(event) => pick_provider(event.target.value)}>
          {ModelProvidersInDisplayOrder.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {t(entry.label)}
            </option>
          ))}
        </select>
      </label>
    );

  return (
    <div className={`model-form model-form-${mode}`}>
      {chooser}
      <section className="engine-card" data-provider={provider.id}>
        <header className="engine-header">
          <h4>{t(provider.label)}</h4>
          {provider.docsUrl && (
            <a href={provider.docsUrl} target="_blank" rel="noreferrer" className="docs-link">
              {t("app.provider_docs")}
            </a>
          )}
          <span className="engine-actions">
            {spec && (
              <button type="button" id="model-sign-in" className="button" disabled={login.status === "running"} onClick={() => void actions.sign_in()}>
                {login.status === "running" ? t("app.signing_in") : t("app.sign_in")}
              </button>
            )}
            {mode === "wizard" && (
              <button type="button" id="model-apply" className="button button-primary" disabled={busy} onClick={() => void actions.apply(false)}>
                {state.applyStatus === "saving" ? t("app.saving") : t("app.apply_to_tessoran")}
              </button>
            )}
          </span>
        </header>
        {provider.authOptions.length > 1 && (
          <label className="field">
            <span>{t("app.authentication_method")}</span>
            <select id="model-auth-option" value={option.id} onChange={(event) => edit((s) => choose_auth_option(s, event.target.value))}>
              {provider.authOptions.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {t(entry.label)}
                </option>
              ))}
            </select>
          </label>
        )}
        {needs_credential(state) && (
          <label className="field">
            <span>
              {t("app.credential")} <code>{option.envVar || t("app.no_env_var_required")}</code>
            </span>
            <span className="secret-input">
              <input
                id="model-credential"
                type={reveal ? "text" : "password"}
                autoComplete="off"
                placeholder={option.placeholder ? t(option.placeholder) : t("app.enter_credential")}
                value={form.credential}
                onChange={(event) => {
                  const value = event.target.value;
                  edit((s) => set_model_form_field(s, "credential", value));
                }}
              />
              <button
                type="button"
                className="eye"
                aria-label={t("app.toggle_key_visibility")}
                aria-pressed={reveal}
                onClick={() => setReveal((shown) => !shown)}
              >
                ◉
              </button>
            </span>
          </label>
        )}
        {baseUrl !== "" && provider.id === "custom-provider" && (
          <label className="field">
            <span>{t("app.base_url")}</span>
            <input
              id="model-base-url"
              type="text"
              autoComplete="off"
              placeholder="https://api.example.com/v1"
              value={form.baseUrl}
              onChange={(event) => {
                const value = event.target.value;
                edit((s) => set_model_form_field(s, "baseUrl", value));
              }}
            />
          </label>
        )}
        {baseUrl !== "" && provider.id !== "custom-provider" && !spec && (
          <p className="endpoint">
            {t("app.endpoint")}:{" "}
            <code>
              <Token text={baseUrl} separators={PATH_SEPARATORS} />
            </code>
          </p>
        )}
        {!spec && option.hint && <p className="hint">{t(option.hint)}</p>}
        <LoginPanel />
        {state.applyMessage && (
          <p id="model-apply-message" className={tone(state.applyStatus)} data-status={state.applyStatus}>
            <TokenText text={state.applyMessage} />
          </p>
        )}
        <h5>{t("app.available_models")}</h5>
        <div className="model-tags">
          {provider.models.map((model) => (
            <button
              key={model.id}
              type="button"
              data-model={model.id}
              className={`model-choice ${selected.has(model.id) ? "selected" : ""}`}
              aria-pressed={selected.has(model.id)}
              onClick={() => edit((s) => toggle_model(s, model.id))}
            >
              <span className="check">{selected.has(model.id) ? "✓" : ""}</span>
              {model.name}
              {model.recommended && <span className="recommended">{t("app.recommended")}</span>}
            </button>
          ))}
        </div>
        {provider.id === "custom-provider" && (
          <div className="custom-model">
            <input
              id="custom-model-id"
              type="text"
              autoComplete="off"
              placeholder={t("app.custom_model_id")}
              aria-label={t("app.custom_model_id")}
              value={form.customModelId}
              onChange={(event) => {
                const value = event.target.value;
                edit((s) => set_model_form_field(s, "customModelId", value));
              }}
            />
            <input
              id="custom-model-name"
              type="text"
              autoComplete="off"
              placeholder={t("app.custom_display_name")}
              aria-label={t("app.custom_display_name")}
              value={form.customModelName}
              onChange={(event) => {
                const value = event.target.value;
                edit((s) => set_model_form_field(s, "customModelName", value));
              }}
            />
            <button type="button" id="custom-model-add" className="button" onClick={() => edit(add_custom_model)}>
              {t("app.add_model")}
            </button>
          </div>
        )}
        <div className="model-tags">
          {custom_ids(provider, state.selectedModelIds).map((id) => (
            <button key={id} type="button" className="model-choice custom" data-custom-model={id} onClick={() => edit((s) => toggle_model(s, id))}>
              {id} ×
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}
