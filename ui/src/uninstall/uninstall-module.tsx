// The Uninstall tab in the workspace: back to its start for each opened instance, and its view.

import { register_tab_module, type TabViewProps } from "../workspace/tab-registry";
import { UninstallTab } from "./UninstallTab";
import { reset_uninstall_state } from "./uninstall-state";

register_tab_module({
  name: "uninstall",
  reset: reset_uninstall_state,
  views: { uninstall: { View: ({ card, record }: TabViewProps) => <UninstallTab card={card} record={record} /> } },
});
