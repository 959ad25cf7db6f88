// The Models tab in the workspace: its reset and fill around the open instance, its load on
// display and its view with the header's buttons.

import { sync_tab_setup_snapshot } from "../workspace/config-sync";
import { register_tab_module, set_load_mark, type TabViewProps } from "../workspace/tab-registry";
import { ModelsHeaderExtras, ModelsTab } from "./ModelsTab";
import { actions, fill_models_from_record, model_form } from "./models-state";

function refresh(): Promise<void> {
  return actions.refresh_tab(
    (record) => sync_tab_setup_snapshot({ record, targetMenu: "models" }),
    () => set_load_mark("configuration"),
  );
}

register_tab_module({
  name: "models",
  reset: () => model_form.update((state) => ({ ...state, modelNames: {}, modelsLoading: "idle" })),
  fill: (target) => fill_models_from_record(target.record),
  loads: [{ tab: "models", mark: "configuration", delayMs: 180, run: refresh }],
  views: {
    models: {
      View: ({ record }: TabViewProps) => <ModelsTab record={record} />,
      refresh,
      HeaderExtras: ({ record }: TabViewProps) => <ModelsHeaderExtras record={record} />,
    },
  },
});
