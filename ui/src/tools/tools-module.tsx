// The Web Tools tab in the workspace: its fill from the open record, the configuration sync's
// statuses over its badges, and its view. Its load on display and its refresh are the shared
// configuration sync's.

import { use_store } from "../common/store";
import { lay_over_setting_statuses } from "../steps";
import { aggregate_status } from "../workspace/badges";
import { last_sync_statuses } from "../workspace/config-sync";
import { register_tab_module } from "../workspace/tab-registry";
import { ToolsPanel } from "./ToolsPanel";
import { fill_tool_form_from_record, tool_form } from "./tools-state";

last_sync_statuses.subscribe(() => {
  const statuses = last_sync_statuses.get();
  if (statuses) tool_form.update((state) => lay_over_setting_statuses(state, statuses.tools));
});

function useToolsBadge() {
  const state = use_store(tool_form);
  return { status: aggregate_status(state.providerStatus), busy: state.saveState === "saving" };
}

register_tab_module({
  name: "tools",
  fill: (target) => tool_form.update(() => fill_tool_form_from_record(target.record)),
  views: {
    tools: {
      View: () => (
        <section id="tools-tab">
          <ToolsPanel />
        </section>
      ),
      useBadge: useToolsBadge,
    },
  },
});
