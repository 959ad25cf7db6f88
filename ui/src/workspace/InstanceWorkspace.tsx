import { close_instance } from "../app/actions";
import { useLanguage } from "../i18n/use-language";
import type { InstanceCard } from "../store/records";

/** The open instance's place in the list view; its tabs come with the workspace itself. */
export default function InstanceWorkspace({ card }: { card: InstanceCard }) {
  const { t } = useLanguage();
  return (
    <section className="panel workspace" id="instance-workspace" data-card-id={card.id}>
      <header className="view-header">
        <h1>{t(card.title)}</h1>
        <button type="button" className="button" onClick={close_instance}>
          {t("app.all_broxs")}
        </button>
      </header>
      <p>{t("app.this_section_is_reserved_for_the_next_iteration")}</p>
    </section>
  );
}
