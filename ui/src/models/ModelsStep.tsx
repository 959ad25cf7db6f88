import { ModelForm } from "./ModelForm";

/** The wizard's Models step: the model form with its provider list; applying is optional here. */
export default function ModelsStep() {
  return <ModelForm mode="wizard" />;
}
