// The Agents tab in the workspace: its reset and fill around the open instance, its load on display
// and its view with the header's count and button.

import { update_step } from "../steps";
import { load_mark, register_tab_module, type TabViewProps } from "../workspace/tab-registry";
import { AgentsHeaderExtras, AgentsTab } from "./AgentsTab";
import { load_agents, reset_agents } from "./agents-state";

register_tab_module({
  name: "agents",
  reset: reset_agents,
  fill: ({ record }) =>
    update_step("role", () => ({
      name: record?.role?.name ?? "",
      title: record?.role?.title ?? "",
      responsibilities: record?.role?.responsibilities ?? "",
      traits: record?.role?.traits ?? "",
    })),
  loads: [{ tab: "agents", mark: "agents", delayMs: 650, run: () => load_agents({ silent: load_mark("agents") !== 0 }) }],
  views: {
    agents: {
      View: ({ record }: TabViewProps) => <AgentsTab record={record} />,
      refresh: () => load_agents({ silent: false }),
      HeaderExtras: ({ record }: TabViewProps) => <AgentsHeaderExtras record={record} />,
    },
  },
});
