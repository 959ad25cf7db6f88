import { getLocalSystemInfo } from "../api";
import { appInfo } from "../bridge";
import { start_ui_language } from "../i18n/use-language";
import { instance_records } from "../store";
import { flush_on_page_hide } from "../store/instance-store";
import { app_state, fallback_system_info, type SystemInfo } from "./app-state";
import { register_backend_listeners } from "./backend-events";
import { status_schedule } from "./status";

function known(text: unknown): string {
  return typeof text === "string" && text.trim() !== "" ? text.trim() : "Unknown";
}

/**
 * What happens before and right after the first paint: the language's tables, the record list,
 * the event listeners, the version and this machine's figures (each answer arriving on its own),
 * the pending-save flush and the status schedule. Answers the function that ends it all.
 */
export async function start_interface(): Promise<() => void> {
  // Without its tables the page still works; it shows message keys until a language is chosen.
  await start_ui_language().catch(() => undefined);
  instance_records.load();
  register_backend_listeners();

  void appInfo()
    .then((info) => (typeof info?.version === "string" ? info.version.trim() : ""))
    .catch(() => "")
    .then((version) => app_state.update((state) => ({ ...state, appVersion: version || "N/A" })));

  void getLocalSystemInfo()
    .then(
      (answer): SystemInfo => ({
        computerName: known(answer.computerName),
        operatingSystem: known(answer.operatingSystem),
        cpu: known(answer.cpu),
        memory: known(answer.memory),
        availableStorage: known(answer.availableStorage),
      }),
      () => fallback_system_info(),
    )
    .then((systemInfo) => app_state.update((state) => ({ ...state, systemInfo, systemInfoLoading: false })));

  const stops = [flush_on_page_hide(instance_records), status_schedule.start()];
  return () => stops.forEach((stop) => stop());
}
