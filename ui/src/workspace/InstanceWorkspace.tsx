import { startTransition, useDeferredValue, useEffect, useRef, useSyncExternalStore, type KeyboardEvent } from "react";
import { app_state, find_card_record } from "../app/app-state";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { instance_records } from "../store";
import type { InstanceCard, InstanceRecord } from "../store/records";
import { BADGE_CHIP_KEY, BADGE_SIGN, tab_badge } from "./badges";
import { config_loading } from "./config-sync";
import { dashboard_subtitle_parts, header_refresh_busy, refresh_open_tab } from "./header";
import "./tab-modules";
import {
  WORKSPACE_TAB_IDS,
  is_workspace_tab,
  on_tab_modules_change,
  tab_view,
  type BadgeStatus,
  type TabBadgeState,
  type WorkspaceTabId,
} from "./tab-registry";
import { WORKSPACE_TABS, tab_info } from "./tabs";
import { select_tab, set_shown_tab, start_workspace_controller } from "./workspace-controller";
import "./workspace.css";

// The workspace follows the open instance from the moment it is first loaded; the instance
// opened then counts as the first change.
start_workspace_controller();

// Tab modules may register after the first draw (a hot reload); the workspace re-draws then.
let modulesVersion = 0;
on_tab_modules_change(() => (modulesVersion += 1));
const modules_version = { subscribe: on_tab_modules_change, get: () => modulesVersion };

const IDLE_BADGE: TabBadgeState = { status: "pending", busy: false };
const no_badge = () => IDLE_BADGE;

/** The tab's badge: its view's own state when it registered one, with the configuration sync's loading. */
function useTabBadge(tab: WorkspaceTabId, record: InstanceRecord | undefined): { status: BadgeStatus; busy: boolean } {
  const own = (tab_view(tab)?.useBadge ?? no_badge)(record);
  const loading = use_store(config_loading);
  const configBusy = tab === "models" || tab === "channel" || tab === "tools" ? loading[tab] : false;
  return { status: tab_badge(tab, own.status, record), busy: own.busy || configBusy };
}

function TabBadge({ tab, record }: { tab: WorkspaceTabId; record: InstanceRecord | undefined }) {
  const { status, busy } = useTabBadge(tab, record);
  return (
    <span className={`tab-badge badge-${status}${busy ? " pulsing" : ""}`} data-status={status} aria-hidden="true">
      {BADGE_SIGN[status]}
    </span>
  );
}

function Sidebar({ active, record }: { active: WorkspaceTabId; record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const list = useRef<HTMLDivElement>(null);
  const choose = (tab: WorkspaceTabId) => startTransition(() => select_tab(tab));
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const count = WORKSPACE_TABS.length;
    const moves: Record<string, number> = {
      ArrowDown: (index + 1) % count,
      ArrowRight: (index + 1) % count,
      ArrowUp: (index - 1 + count) % count,
      ArrowLeft: (index - 1 + count) % count,
      Home: 0,
      End: count - 1,
    };
    const next = moves[event.key];
    if (next !== undefined) {
      event.preventDefault();
      list.current?.querySelectorAll<HTMLButtonElement>("[role=tab]")[next]?.focus();
    }
    // Enter and Space press the button, which chooses the tab.
  };
  return (
    <nav className="workspace-sidebar">
      <div ref={list} role="tablist" aria-orientation="vertical" aria-label={t("app.dashboard_overview")}>
        {WORKSPACE_TABS.map((info, index) => (
          <button
            key={info.id}
            id={`tab-${info.id}`}
            type="button"
            role="tab"
            data-tab={info.id}
            aria-selected={active === info.id}
            aria-controls="workspace-panel"
            tabIndex={active === info.id ? 0 : -1}
            className={`workspace-tab${active === info.id ? " active" : ""}`}
            onClick={() => choose(info.id)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            <span className="tab-icon" aria-hidden="true">
              {info.icon}
            </span>
            <span className="tab-label">{t(info.label)}</span>
            {info.badge && <TabBadge tab={info.id} record={record} />}
          </button>
        ))}
      </div>
    </nav>
  );
}

function StatusChip({ tab, record }: { tab: WorkspaceTabId; record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const { status } = useTabBadge(tab, record);
  return (
    <span className={`status-chip chip-${status}`} id="header-status-chip" data-status={status}>
      {t(BADGE_CHIP_KEY[status])}
    </span>
  );
}

function Header({ tab, card, record }: { tab: WorkspaceTabId; card: InstanceCard; record: InstanceRecord | undefined }) {
  const { t, language } = useLanguage();
  const busy = use_store(header_refresh_busy);
  const info = tab_info(tab);
  const zh = language === "zh-CN";
  let title = t(info.title);
  let subtitle = info.subtitle ? t(info.subtitle) : "";
  if (tab === "dashboard") {
    const [name, where, host] = dashboard_subtitle_parts(record, card);
    subtitle = [t(name), t(where), host].join(" | ");
  } else if (tab === "command") {
    title = zh ? "命令执行" : "Command Execution";
    subtitle = zh
      ? "在当前实例上直接执行命令，无需切换到服务器或本地终端。"
      : "Run commands directly on this instance without switching to local/remote terminals.";
  }
  const Extras = tab_view(tab)?.HeaderExtras;
  return (
    <header className="workspace-header">
      <div className="workspace-heading">
        <h1 id="workspace-title">{title}</h1>
        <p className="subtitle" id="workspace-subtitle">
          {subtitle}
        </p>
      </div>
      <div className="workspace-header-extras">
        {info.refresh && (
          <button
            type="button"
            id="header-refresh"
            className="button icon-button"
            aria-label={`${t("app.refresh")} ${title}`}
            aria-busy={busy}
            disabled={busy}
            onClick={() => void refresh_open_tab()}
          >
            <span className={busy ? "spinning" : undefined} aria-hidden="true">
              ↻
            </span>
          </button>
        )}
        {/* Keyed by tab: each tab's badge hook is its own. */}
        {info.chip && <StatusChip key={tab} tab={tab} record={record} />}
        {Extras && <Extras card={card} record={record} />}
      </div>
    </header>
  );
}

function TabPanel({ tab, card, record }: { tab: WorkspaceTabId; card: InstanceCard; record: InstanceRecord | undefined }) {
  const { t } = useLanguage();
  const View = tab_view(tab)?.View;
  return (
    <section id="workspace-panel" role="tabpanel" aria-labelledby={`tab-${tab}`} className="workspace-panel" data-tab={tab}>
      {View ? <View card={card} record={record} /> : <p className="note">{t("app.this_section_is_reserved_for_the_next_iteration")}</p>}
    </section>
  );
}

/** The open instance: the sidebar of its tabs, the header of the open tab and that tab's view. */
export default function InstanceWorkspace({ card }: { card: InstanceCard }) {
  const { workspaceTab } = use_store(app_state);
  const records = use_store(instance_records);
  useSyncExternalStore(modules_version.subscribe, modules_version.get);
  const record = find_card_record(records, card);
  const active: WorkspaceTabId = is_workspace_tab(workspaceTab) ? workspaceTab : WORKSPACE_TAB_IDS[0];
  // The view may lag the click while it re-draws; the loads follow what is shown.
  const shown = useDeferredValue(active);
  useEffect(() => set_shown_tab(shown), [shown]);
  return (
    <div className="workspace" id="instance-workspace" data-card-id={card.id} data-active-tab={active} data-shown-tab={shown}>
      <Sidebar active={active} record={record} />
      <div className="workspace-main">
        <Header tab={shown} card={card} record={record} />
        <TabPanel tab={shown} card={card} record={record} />
      </div>
    </div>
  );
}
