import { dismiss_notice, notices } from "../common/notices";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";

/** What the store had to tell: an unreadable list kept aside, secrets kept in memory only. */
export function Notices() {
  const { t } = useLanguage();
  const shown = use_store(notices);
  if (shown.length === 0) return null;
  return (
    <div className="notices" role="status">
      {shown.map((key) => (
        <p key={key} className="notice" data-notice={key}>
          <span>{t(key)}</span>
          <button type="button" className="button button-link" onClick={() => dismiss_notice(key)}>
            {t("app.close")}
          </button>
        </p>
      ))}
    </div>
  );
}
