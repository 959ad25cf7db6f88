import { useEffect } from "react";
import { close_gear_menu, open_add_instance_wizard } from "../app/actions";
import { app_state } from "../app/app-state";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { instance_records } from "../store";
import { record_cards } from "../store/operations";
import { InstanceCardView } from "./InstanceCardView";

/** The list of instances: one card each, then the add card. */
export function InstancesView() {
  const { t } = useLanguage();
  const records = use_store(instance_records);
  const { gearMenu } = use_store(app_state);
  const cards = record_cards(records);

  // A click anywhere but on the open menu (or its gear) closes it.
  useEffect(() => {
    if (gearMenu === null) return;
    const onClick = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest("[data-gear-for]")?.getAttribute("data-gear-for") !== gearMenu) close_gear_menu();
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [gearMenu]);

  return (
    <section className="instances" id="instances-view">
      <header className="view-header">
        <div>
          <h1>{t("app.broxs_manager")}</h1>
          <p className="subtitle">{t("app.easily_manage_your_broxs")}</p>
        </div>
        <button type="button" id="add-instance-button" className="button button-primary" onClick={open_add_instance_wizard}>
          {t("app.plus_add_new_broxs")}
        </button>
      </header>
      <div className="card-grid" id="instance-cards">
        {cards.map((card) => (
          <InstanceCardView
            key={card.id}
            card={card}
            record={records.find((record) => record.card?.id === card.id)}
            menuOpen={gearMenu === card.id}
          />
        ))}
        <button type="button" className="instance-card add-card" id="add-instance-card" onClick={open_add_instance_wizard}>
          <span className="add-sign" aria-hidden="true">
            ＋
          </span>
          <span className="add-title">{t("app.add_new_brox")}</span>
          <span className="add-text">{t("app.deploy_a_new_node_or_connect_existing_hardware")}</span>
        </button>
      </div>
    </section>
  );
}
