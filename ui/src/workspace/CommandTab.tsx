import { app_state } from "../app/app-state";
import { use_follow_end } from "../common/follow-end";
import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import {
  clear_command_history,
  command_state,
  command_status_text,
  prompt_placeholder,
  prompt_platform,
  prompt_sign,
  run_instance_command,
  set_command_input,
} from "./command-state";
import { register_tab_module, type TabViewProps } from "./tab-registry";

/** The texts this tab builds itself, as fixed pairs of the two languages. */
const TEXTS = {
  terminal: ["Command Terminal", "命令终端"],
  platform: ["Platform", "平台"],
  shell: ["Shell", "Shell"],
  exit: ["Exit", "退出码"],
  duration: ["Duration", "耗时"],
  noOutput: ["no output", "无输出"],
  empty: ["No command history yet. Press Enter or click Run after typing a command.", "暂无命令记录，输入命令后按 Enter 或点击运行。"],
  run: ["Run", "运行命令"],
  running: ["Running...", "运行中..."],
} as const;

/** One command at a time on the open instance, its history and how the last one went. */
export function CommandTab({ record }: TabViewProps) {
  const { t, language } = useLanguage();
  const text = (key: keyof typeof TEXTS) => TEXTS[key][language === "zh-CN" ? 1 : 0];
  const state = use_store(command_state);
  const machine = use_store(app_state).systemInfo.operatingSystem;
  const platform = prompt_platform(record, machine);
  const sign = prompt_sign(platform);
  const running = state.runStatus === "running";
  const statusText = command_status_text(state.status, language);
  const screen = use_follow_end<HTMLDivElement>([state.history, statusText]);
  return (
    <section className="panel command" id="command-tab">
      <header className="dash-card-head">
        <h2>{text("terminal")}</h2>
        <button type="button" id="command-clear" className="button" disabled={running && state.history.length === 0} onClick={clear_command_history}>
          {t("app.clear")}
        </button>
      </header>
      <div className="terminal" id="command-terminal" ref={screen} tabIndex={0} aria-label={text("terminal")}>
        {state.history.length === 0 ? (
          <p className="terminal-empty">{text("empty")}</p>
        ) : (
          state.history.map((entry) => (
            <div key={entry.id} className="terminal-entry" data-run-id={entry.id}>
              <div className="terminal-command">
                <span className="prompt">{sign}</span> {entry.command}
              </div>
              <div className="terminal-meta">
                {text("platform")}: {entry.platform} · {text("shell")}: {entry.shell} · {text("exit")}:{" "}
                <span className="exit-code">{entry.exitCode ?? "N/A"}</span> · {text("duration")}: {entry.durationMs}ms
              </div>
              {entry.stdout && <pre className="terminal-stdout">{entry.stdout}</pre>}
              {entry.stderr && <pre className="terminal-stderr">{entry.stderr}</pre>}
              {!entry.stdout && !entry.stderr && <pre className="terminal-none">[{text("noOutput")}]</pre>}
            </div>
          ))
        )}
      </div>
      <p className={`command-status${state.runStatus === "error" ? " error" : ""}`} id="command-status" role="status">
        {statusText}
      </p>
      <form
        className="command-bar"
        onSubmit={(event) => {
          event.preventDefault();
          void run_instance_command();
        }}
      >
        <span className="prompt" id="command-prompt">
          {sign}
        </span>
        <input
          id="command-input"
          type="text"
          value={state.input}
          placeholder={prompt_placeholder(platform)}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          aria-label={text("terminal")}
          onChange={(event) => set_command_input(event.target.value)}
        />
        <button type="submit" id="command-run" className="button button-primary" disabled={running || state.input.trim() === ""}>
          {running ? text("running") : text("run")}
        </button>
      </form>
    </section>
  );
}

register_tab_module({ name: "command-view", views: { command: { View: CommandTab } } });
