import { useEffect } from "react";
import { use_store } from "../common/store";
import { TokenText } from "../common/Token";
import { useLanguage } from "../i18n/use-language";
import type { InstanceRecord } from "../store/records";
import { AddModelDialog } from "./AddModelDialog";
import { actions, can_update_primary, choose_pending_default, follow_record_default, model_form, open_add_model_dialog } from "./models-state";
import { model_provider_cards } from "./tab-cards";
import "./models.css";

function tone(status: string): string {
  return status === "error" ? "message error" : status === "success" ? "message success" : "message";
}

/** The header's "Update" and "Add Model". */
export function ModelsHeaderExtras({ record }: { record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const state = use_store(model_form);
  return (
    <>
      <button type="button" id="models-update" className="button" disabled={!can_update_primary(state, record)} onClick={() => void actions.save_primary()}>
        {state.applyStatus === "saving" ? t("app.saving") : t("app.update")}
      </button>
      <button type="button" id="models-add" className="button button-primary" onClick={open_add_model_dialog}>
        {t("app.add_model")}
      </button>
    </>
  );
}

/** The providers configured in the runtime, and the default model chosen among their models. */
export function ModelsTab({ record }: { record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const state = use_store(model_form);
  const defaultRef = record?.models?.defaultModelRef;
  // The pending default follows the record's default model whenever that changes.
  useEffect(() => follow_record_default(record), [record?.id, defaultRef]);
  const cards = model_provider_cards(record?.models, state.pendingDefault, state.modelNames, t);
  return (
    <section className="models-tab" id="models-tab" aria-busy={state.modelsLoading === "loading"}>
      {state.applyMessage && !state.addModelDialogOpen && (
        <p id="models-tab-message" className={tone(state.applyStatus)}>
          <TokenText text={state.applyMessage} />
        </p>
      )}
      {cards.length === 0 ? (
        <div className="empty-state">
          <h3>{t("app.no_configured_models_yet")}</h3>
          <p>{t("app.add_your_first_model_provider_to_start_using_tessoran")}</p>
        </div>
      ) : (
        <div className="provider-cards">
          {cards.map((card) => (
            <article key={card.providerId} className="provider-card" data-provider={card.providerId}>
              <header>
                <h4>{t(card.label)}</h4>
                {card.active && <span className="pill active">{t("app.active")}</span>}
                {card.docsUrl && (
                  <a href={card.docsUrl} target="_blank" rel="noreferrer" className="docs-link">
                    {t("app.provider_docs")}
                  </a>
                )}
              </header>
              <p className="muted">
                {card.tags.length}
                {t(card.tags.length === 1 ? "app.models_count_suffix_one" : "app.models_count_suffix")}
                {card.baseUrl && <code className="base-url">{card.baseUrl}</code>}
              </p>
              <div className="model-tags">
                {card.tags.map((tag) => (
                  <button
                    key={tag.modelId}
                    type="button"
                    className={`model-tag ${tag.isDefault ? "default" : ""} ${tag.chosen ? "chosen" : ""}`}
                    data-reference={tag.reference}
                    aria-pressed={tag.isDefault || tag.chosen}
                    onClick={() => choose_pending_default(tag.reference)}
                  >
                    {tag.name}
                    {tag.isDefault && <span className="pill">{t("app.default")}</span>}
                    {tag.chosen && <span className="pill chosen">{t("app.as_default")}</span>}
                  </button>
                ))}
              </div>
            </article>
          ))}
        </div>
      )}
      {state.addModelDialogOpen && <AddModelDialog />}
    </section>
  );
}
