import logoUrl from "../assets/tessoran_studio_logo.png";
import { Dialog, type DialogButton } from "../common/Dialog";
import { use_store } from "../common/store";
import { Tip } from "../common/Tip";
import { useLanguage } from "../i18n/use-language";
import { InstallStep } from "./InstallStep";
import { NameStep } from "./NameStep";
import { RoleStep } from "./RoleStep";
import { StepStrip } from "./StepStrip";
import { TypeStep } from "./TypeStep";
import {
  can_continue,
  can_go_back,
  continue_label,
  WIZARD_STEP_TEXTS,
  wizard_state as wizard_state_store,
  type WizardState,
} from "./wizard-state";
import { close_add_instance_wizard, press_back, press_continue } from "./wizard-actions";
import ModelsStep from "../models/ModelsStep";
import ChannelStep from "../channels/ChannelStep";
import SkillsStep from "../skills/SkillsStep";
import ToolsStep from "../tools/ToolsStep";
import "./wizard.css";

function StepContent({ step }: { step: number }) {
  if (step === 0) return <NameStep />;
  if (step === 1) return <TypeStep />;
  if (step === 2) return <InstallStep />;
  if (step === 3) return <ModelsStep />;
  if (step === 4) return <ChannelStep />;
  if (step === 5) return <SkillsStep />;
  if (step === 6) return <ToolsStep />;
  if (step === 7) return <RoleStep />;
  return null;
}

// Steps of a list beside a card: the two scroll each on their own, the step itself does not.
const PANES_STEPS = new Set([3, 4, 5, 6]);

function main_label(state: WizardState, t: (text: string) => string): string {
  const label = continue_label(state);
  if (label.kind === "installing") return t("app.installing").replace(/[.…。]+$/u, "") + ".".repeat(label.dots);
  return t(label.kind === "finish" ? "app.finish" : "app.continue");
}

/** The add-instance wizard: name, target, install, the set-up steps and the finish. */
export default function AddInstanceWizard() {
  const { t } = useLanguage();
  const state = use_store(wizard_state_store);
  const { step } = state;
  const buttons: DialogButton[] = [];
  if (step >= 1) {
    buttons.push({ label: t("app.back"), role: "close", onPress: press_back, disabled: !can_go_back(state), id: "wizard-back" });
  }
  buttons.push({ label: main_label(state, t), role: "primary", onPress: press_continue, disabled: !can_continue(state), id: "wizard-continue" });
  const texts = WIZARD_STEP_TEXTS[step];
  return (
    <Dialog id="add-instance-wizard" className="wizard" title={t("app.add_new_brox")} ignoreEscape buttons={buttons}>
      <img className="wizard-logo" src={logoUrl} alt="" aria-hidden="true" />
      <div className="wizard-content" data-step={step}>
        {step >= 1 && <StepStrip step={step} />}
        {texts && (
          <header className="wizard-step-header">
            <h3 id="wizard-step-title">{t(texts.title)}</h3>
            <p className="subtitle">{t(texts.description)}</p>
          </header>
        )}
        <div className={`wizard-step-body${PANES_STEPS.has(step) ? " panes" : ""}`}>
          <StepContent step={step} />
          {step === 3 && <p className="wizard-hint">{t("app.your_api_keys_are_stored_locally_and_never_shared")}</p>}
        </div>
      </div>
      <Tip text={t("app.close")}>
        <button type="button" id="wizard-close" className="wizard-close" aria-label={t("app.close")} onClick={close_add_instance_wizard}>
          ✕
        </button>
      </Tip>
    </Dialog>
  );
}
