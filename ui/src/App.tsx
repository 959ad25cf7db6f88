import { useEffect, useState } from "react";
import logoUrl from "./assets/tessoran_studio_logo.png";
import { CHANNEL_PLUGIN_LOG_EVENT, INSTALL_LOG_EVENT, INSTALL_STEP_EVENT, greet } from "./api";
import { appInfo, bridge_available, error_text, invoke, listen, type AppInfo } from "./bridge";
import { useLanguage } from "./i18n/LanguageContext";
import { UI_LANGUAGE_OPTIONS, UI_LANGUAGE_STORAGE_KEY, is_ui_language } from "./i18n/language";

/** Backend events this page shows as they arrive. */
export const WATCHED_EVENTS = [INSTALL_LOG_EVENT, INSTALL_STEP_EVENT, CHANNEL_PLUGIN_LOG_EVENT] as const;

/** A value kept in local storage, to show that it survives a restart. */
export const CHECK_STORAGE_KEY = "tessoran.bridgeCheck.value";

const EVENT_LOG_LIMIT = 200;

interface HeardEvent {
  seq: number;
  event: string;
  payload: string;
}

function read_stored(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? "";
  } catch {
    return "";
  }
}

function describe_payload(payload: unknown): string {
  if (typeof payload === "string") return payload;
  try {
    return JSON.stringify(payload) ?? String(payload);
  } catch {
    return String(payload);
  }
}

/**
 * The first page: proves each way the page reaches the shell. Every outside
 * text is rendered as React text, never as markup.
 */
export function App() {
  const { language, setLanguage, t } = useLanguage();
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [ready, setReady] = useState(false);
  const [greeting, setGreeting] = useState("");
  const [errorText, setErrorText] = useState("");
  const [events, setEvents] = useState<HeardEvent[]>([]);
  const [stored, setStored] = useState(() => read_stored(CHECK_STORAGE_KEY));
  const [draft, setDraft] = useState("");
  const [storedLanguage, setStoredLanguage] = useState(() => read_stored(UI_LANGUAGE_STORAGE_KEY));

  useEffect(() => {
    let alive = true;
    appInfo()
      .then((answer) => alive && setInfo(answer))
      .catch((error) => alive && setErrorText(error_text(error)))
      .finally(() => alive && setReady(true));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!bridge_available()) return;
    let seq = 0;
    const stops = WATCHED_EVENTS.map((event) =>
      listen(event, (payload) => {
        seq += 1;
        const heard = { seq, event, payload: describe_payload(payload) };
        setEvents((list) => [...list, heard].slice(-EVENT_LOG_LIMIT));
      }),
    );
    return () => stops.forEach((stop) => stop());
  }, []);

  useEffect(() => setStoredLanguage(read_stored(UI_LANGUAGE_STORAGE_KEY)), [language]);

  const call = (command: () => Promise<unknown>) => {
    setErrorText("");
    command()
      .then((answer) => setGreeting(typeof answer === "string" ? answer : describe_payload(answer)))
      .catch((error) => setErrorText(error_text(error)));
  };

  const save = () => {
    try {
      window.localStorage.setItem(CHECK_STORAGE_KEY, draft);
      setStored(read_stored(CHECK_STORAGE_KEY));
    } catch (error) {
      setErrorText(error_text(error));
    }
  };

  return (
    <main id="app-root" className="page" data-ready={ready ? "true" : "false"}>
      <header className="top-bar">
        <img className="logo" src={logoUrl} alt="" width={40} height={40} />
        <h1 id="app-name">{info?.name ?? "Tessoran Studio"}</h1>
        <span id="app-version" data-testid="app-version" className="version">
          {info ? `v${info.version}` : ""}
        </span>
        <label className="language">
          {t("app.language")}
          <select
            id="language-select"
            value={language}
            onChange={(event) => is_ui_language(event.target.value) && setLanguage(event.target.value)}
          >
            {UI_LANGUAGE_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
      </header>

      <section className="panel">
        <h2>Bridge</h2>
        <div className="row">
          <button id="greet-button" data-testid="greet-button" onClick={() => call(() => greet("World"))}>
            Greet
          </button>
          <button
            id="fail-button"
            data-testid="fail-button"
            // Deliberately no wrapper: this proves how a command the backend lacks is refused.
            onClick={() => call(() => invoke("no_such_command"))}
          >
            Call an unknown command
          </button>
        </div>
        <p id="greet-result" data-testid="greet-result" className="result">
          {greeting}
        </p>
        <p id="error-text" data-testid="error-text" className="error" role="alert">
          {errorText}
        </p>
      </section>

      <section className="panel">
        <h2>Events</h2>
        <ul id="event-log" data-testid="event-log" className="event-log">
          {events.map((heard) => (
            <li key={heard.seq} data-event={heard.event}>
              <span className="event-name">{heard.event}</span> {heard.payload}
            </li>
          ))}
        </ul>
      </section>

      <section className="panel">
        <h2>Storage</h2>
        <div className="row">
          <input
            id="storage-input"
            data-testid="storage-input"
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
          />
          <button id="storage-save" data-testid="storage-save" onClick={save}>
            {t("Save")}
          </button>
        </div>
        <p>
          Stored value: <span id="storage-value" data-testid="storage-value">{stored}</span>
        </p>
        <p>
          Stored language: <span id="storage-language" data-testid="storage-language">{storedLanguage}</span>
        </p>
      </section>

      <footer className="panel">
        <a id="external-link" data-testid="external-link" href="https://example.org" target="_blank" rel="noreferrer">
          example.org
        </a>
      </footer>
    </main>
  );
}
