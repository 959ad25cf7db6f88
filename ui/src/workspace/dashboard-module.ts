// The Dashboard and Security tabs' loads on display.

import { dashboard_state, refresh_dashboard, refresh_system_health, reset_dashboard } from "./dashboard-state";
import { status_schedule } from "../app/status";
import { register_tab_module, set_load_mark, type DisplayLoad } from "./tab-registry";
import { shown_tab } from "./workspace-controller";

const dashboard_load = (tab: "dashboard" | "security"): DisplayLoad => ({
  tab,
  mark: "dashboard",
  delayMs: 420,
  run: () => refresh_dashboard({ silent: dashboard_state.get().data.lastUpdatedMs !== null }),
});

register_tab_module({
  name: "dashboard",
  reset: reset_dashboard,
  loads: [
    dashboard_load("dashboard"),
    dashboard_load("security"),
    {
      tab: "dashboard",
      mark: "health",
      delayMs: 520,
      run: () => refresh_system_health({ silent: dashboard_state.get().health.lastUpdatedMs !== null }),
    },
  ],
});

// The repolls after a finished install reach the open instance's dashboard and health at once.
status_schedule.on_repoll(({ index, isOpen }) => {
  set_load_mark("dashboard", 0);
  set_load_mark("health", 0);
  if (!isOpen) return;
  void refresh_dashboard({ silent: index > 0 });
  if (shown_tab.get() === "dashboard") void refresh_system_health({ silent: true });
});
