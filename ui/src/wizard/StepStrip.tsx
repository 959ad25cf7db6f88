import { useLanguage } from "../i18n/use-language";
import { STEP_LABELS } from "./wizard-state";

/** The seven steps after the name, each marked done, active or pending. */
export function StepStrip({ step }: { step: number }) {
  const { t, language } = useLanguage();
  return (
    <ol className="wizard-strip" aria-label={t("app.add_new_brox")}>
      {STEP_LABELS.map((label, index) => {
        const number = index + 1;
        const mark = number < step ? "done" : number === step ? "active" : "pending";
        const text = language === "zh-CN" ? t(label) : label.toUpperCase();
        return (
          <li key={label} className={`wizard-strip-item ${mark}`} data-state={mark} aria-current={mark === "active" ? "step" : undefined}>
            {number}. {text}
          </li>
        );
      })}
    </ol>
  );
}
