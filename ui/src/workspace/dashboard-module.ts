// The Dashboard and Security tabs' loads on display.

import { dashboard_state, refresh_dashboard, refresh_system_health, reset_dashboard } from "./dashboard-state";
import { register_tab_module, type DisplayLoad } from "./tab-registry";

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
