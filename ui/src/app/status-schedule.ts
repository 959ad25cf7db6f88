// The gateway state of every instance: one refresh queries them all at once, a schedule repeats it
// while the list is shown, and repolls follow a finished local install on Windows.

import { loadTessoranDashboardServiceStatus, loadTessoranRemoteDashboardServiceStatus } from "../api";
import { system_word } from "../common/system-word";
import type { Store } from "../common/store";
import { record_connection_request } from "../store/operations";
import type { InstanceRecord } from "../store/records";
import type { AppState } from "./app-state";

export const FIRST_REFRESH_MS = 120;
export const LATER_FIRST_REFRESH_MS = 1_200;
export const REFRESH_PERIOD_MS = 900_000;
export const REPOLL_DELAYS_MS: readonly number[] = [600, 1_800, 4_200, 9_000, 16_000];

type Online = "ONLINE" | "OFFLINE";

export interface StatusRecords extends Store<InstanceRecord[]> {
  /** The first refresh waits for the records' secrets (a cloud server needs its password). */
  readonly secretsReady: Promise<void>;
}

/** What a repoll hands to the views that keep their own marks (the workspace's dashboard). */
export interface Repoll {
  /** 0 for the first of the five. */
  index: number;
  cardId: string;
  /** The repolled instance is the open one and the list view is shown. */
  isOpen: boolean;
}

/** Whether a finished install should be followed by repolls: a local install on Windows. */
export function should_repoll_after_install(installType: string, operatingSystem: string): boolean {
  return installType === "local" && system_word(operatingSystem) === "windows";
}

async function query_status(record: InstanceRecord): Promise<Online> {
  try {
    const answer =
      record.installType === "vps"
        ? await loadTessoranRemoteDashboardServiceStatus(record_connection_request(record))
        : await loadTessoranDashboardServiceStatus();
    return answer.gatewayReachable || answer.serviceRunning ? "ONLINE" : "OFFLINE";
  } catch {
    return "OFFLINE";
  }
}

export function apply_statuses(
  list: InstanceRecord[],
  results: ReadonlyMap<string, Online>,
  checkedAt: number,
  now = checkedAt,
): InstanceRecord[] {
  const updatedAt = new Date(now).toISOString();
  let changed = false;
  const next = list.map((record) => {
    if (record.status === "uninstalled" || !record.card) return record;
    changed = true;
    const result = results.get(record.id);
    if (result === undefined) {
      return { ...record, updatedAt, card: { ...record.card, lastStatusCheckAt: checkedAt } };
    }
    return {
      ...record,
      updatedAt,
      status: result === "ONLINE" ? "running" : "offline",
      card: {
        ...record.card,
        status: result,
        metricLabel: "STATUS",
        metricValue: result,
        lastStatusCheckAt: checkedAt,
      },
    };
  });
  return changed ? next : list;
}

export interface StatusSchedule {
  /** One status pass over the records; skipped (not queued) while one runs. */
  refresh(): Promise<void>;
  /** Follows the view, the wizard and the number of records until the returned stop. */
  start(): () => void;
  /** Five extra passes after a finished install; replaces repolls still pending. */
  schedule_status_repolls(cardId: string): void;
  on_repoll(handler: (repoll: Repoll) => void): () => void;
  /** Unix ms when the last refresh finished; 0 for none yet. */
  last_refresh(): number;
}

export function create_status_schedule(records: StatusRecords, app: Store<AppState>): StatusSchedule {
  let running = false;
  let lastRefresh = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let shape = "";
  let repollTimers: ReturnType<typeof setTimeout>[] = [];
  const repollHandlers = new Set<(repoll: Repoll) => void>();

  const refresh = async () => {
    if (running || !records.get().some((record) => record.status !== "uninstalled")) return;
    running = true;
    try {
      await records.secretsReady;
      const targets = records.get().filter((record) => record.status !== "uninstalled");
      const answers = await Promise.all(targets.map(async (record) => [record.id, await query_status(record)] as const));
      const checkedAt = Date.now();
      records.update((list) => apply_statuses(list, new Map(answers), checkedAt));
    } finally {
      lastRefresh = Date.now();
      running = false;
    }
  };

  const stop_timer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const run_after = (ms: number) => {
    timer = setTimeout(() => {
      void refresh();
      run_after(REFRESH_PERIOD_MS);
    }, ms);
  };

  // The schedule starts anew whenever the view, the wizard's openness or the number of records
  // changes, and runs only while the list is shown without the wizard and has a record.
  const follow = () => {
    const { view, wizardOpen } = app.get();
    const count = records.get().length;
    const next = `${view}|${wizardOpen}|${count}`;
    if (next === shape) return;
    shape = next;
    stop_timer();
    if (view === "instances" && !wizardOpen && count > 0) {
      run_after(lastRefresh === 0 ? FIRST_REFRESH_MS : LATER_FIRST_REFRESH_MS);
    }
  };

  const cancel_repolls = () => {
    repollTimers.forEach(clearTimeout);
    repollTimers = [];
  };

  return {
    refresh,
    start() {
      shape = "";
      const stops = [records.subscribe(follow), app.subscribe(follow)];
      follow();
      return () => {
        stops.forEach((stop) => stop());
        stop_timer();
        cancel_repolls();
        shape = "";
      };
    },
    schedule_status_repolls(cardId) {
      cancel_repolls();
      repollTimers = REPOLL_DELAYS_MS.map((delay, index) =>
        setTimeout(() => {
          lastRefresh = 0;
          const { openInstance, view } = app.get();
          const repoll = { index, cardId, isOpen: view === "instances" && openInstance?.id === cardId };
          repollHandlers.forEach((handler) => handler(repoll));
          void refresh();
        }, delay),
      );
    },
    on_repoll(handler) {
      repollHandlers.add(handler);
      return () => repollHandlers.delete(handler);
    },
    last_refresh: () => lastRefresh,
  };
}
