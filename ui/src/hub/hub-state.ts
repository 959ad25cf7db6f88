// The skills hub: search the registry and install a found skill into one chosen instance. Its
// state lives as long as the interface once the hub has been shown.

import {
  installMossketSkillForInstance,
  searchMossketSkillsForInstance,
  type InstallMossketSkillResponse,
  type MossketSkillSearchResult,
} from "../api";
import { app_state, find_card_record, type AppState } from "../app/app-state";
import { error_text } from "../bridge";
import { create_store, type Store } from "../common/store";
import { TimedOut, with_timeout } from "../common/with-timeout";
import { instance_records } from "../store";
import { record_connection_request } from "../store/operations";
import type { InstanceRecord } from "../store/records";

export const HUB_SEARCH_LIMIT = 24;
export const HUB_SEARCH_TIMEOUT_MS = 20_000;
export const HUB_INSTALL_TIMEOUT_MS = 120_000;
export const TIMED_OUT_KEY = "app.dashboard_request_timed_out";

/** A message of the interface (a key) or a text from elsewhere, shown unchanged. */
export type HubMessage = { key: string } | { text: string };

export interface HubState {
  /** Record id of the chosen instance, or empty. */
  target: string;
  query: string;
  results: MossketSkillSearchResult[];
  searchState: "idle" | "loading" | "error";
  message: HubMessage | null;
  installingSlug: string | null;
}

export const hub_state = create_store<HubState>({
  target: "",
  query: "",
  results: [],
  searchState: "idle",
  message: null,
  installingSlug: null,
});

/** The instances a skill can go to: every record not uninstalled, in list order. */
export function available_instances(list: readonly InstanceRecord[]): InstanceRecord[] {
  return list.filter((record) => record.status !== "uninstalled");
}

/**
 * The target after a change of the instances or the target: none without instances; the target
 * while it is still available; else the open instance when available; else the first.
 */
export function choose_hub_target(available: readonly InstanceRecord[], target: string, openRecordId: string | null): string {
  if (available.length === 0) return "";
  if (target && available.some((record) => record.id === target)) return target;
  if (openRecordId && available.some((record) => record.id === openRecordId)) return openRecordId;
  return available[0]!.id;
}

function failure(error: unknown): HubMessage {
  return error instanceof TimedOut ? { key: error.message } : { text: error_text(error) };
}

function patch(change: Partial<HubState>) {
  hub_state.update((state) => ({ ...state, ...change }));
}

function target_record(): InstanceRecord | undefined {
  const { target } = hub_state.get();
  return target ? instance_records.get().find((record) => record.id === target) : undefined;
}

function remote_of(record: InstanceRecord | undefined) {
  return record?.installType === "vps" ? { remote: record_connection_request(record) } : {};
}

/** Searches the registry for the trimmed query; a blank query clears the results and calls nothing. */
export async function hub_search(): Promise<void> {
  const query = hub_state.get().query.trim();
  if (!query) {
    patch({ results: [], searchState: "idle", message: null });
    return;
  }
  patch({ searchState: "loading", message: null });
  try {
    const answer = await with_timeout(
      searchMossketSkillsForInstance({ query, limit: HUB_SEARCH_LIMIT, ...remote_of(target_record()) }),
      HUB_SEARCH_TIMEOUT_MS,
      TIMED_OUT_KEY,
    );
    const results = Array.isArray(answer?.results) ? answer.results : [];
    patch({
      results,
      searchState: "idle",
      message: results.length === 0 ? { key: "app.no_mossket_skills_found_for_the_current_query" } : null,
    });
  } catch (error) {
    patch({ results: [], searchState: "error", message: failure(error) });
  }
}

function apply_install(answer: InstallMossketSkillResponse) {
  hub_state.update((state) => ({
    ...state,
    results: state.results.map((result) =>
      result.slug === answer.slug ? { ...result, installed: answer.installed } : result,
    ),
    message: answer.message ? { text: answer.message } : null,
  }));
}

/**
 * Installs a found skill into the target. One install at a time: it stays marked running, and a
 * second one is refused, until the backend's real answer, also after the interface's time-out.
 */
export async function hub_install_skill(result: MossketSkillSearchResult): Promise<void> {
  const record = target_record();
  if (!record || hub_state.get().installingSlug !== null) return;
  patch({ installingSlug: result.slug, message: null });
  const call = installMossketSkillForInstance({
    slug: result.slug,
    displayName: result.displayName,
    ...remote_of(record),
  });
  try {
    apply_install(await with_timeout(call, HUB_INSTALL_TIMEOUT_MS, TIMED_OUT_KEY));
  } catch (error) {
    patch({ message: failure(error) });
    if (error instanceof TimedOut) {
      try {
        apply_install(await call);
      } catch (late) {
        patch({ message: failure(late) });
      }
    }
  } finally {
    patch({ installingSlug: null });
  }
}

export function set_hub_query(query: string): void {
  patch({ query });
}

export function choose_target(target: string): void {
  patch({ target });
}

function open_record_id(state: AppState, list: readonly InstanceRecord[]): string | null {
  return state.openInstance ? (find_card_record(list, state.openInstance)?.id ?? null) : null;
}

/**
 * Keeps the target by its rule while the interface runs, and searches again when the target
 * changes while the hub is shown and a query is entered.
 */
export function follow_hub_target(
  records: Pick<Store<InstanceRecord[]>, "get" | "subscribe"> = instance_records,
  app: Pick<Store<AppState>, "get" | "subscribe"> = app_state,
): () => void {
  let last = hub_state.get().target;
  const follow = () => {
    const list = records.get();
    const current = hub_state.get().target;
    const chosen = choose_hub_target(available_instances(list), current, open_record_id(app.get(), list));
    if (chosen !== current) patch({ target: chosen });
    const target = hub_state.get().target;
    if (target === last) return;
    last = target;
    if (app.get().view === "logs" && hub_state.get().query.trim()) void hub_search();
  };
  const stops = [records.subscribe(follow), app.subscribe(follow), hub_state.subscribe(follow)];
  follow();
  return () => stops.forEach((stop) => stop());
}
