// Every test may translate in either language, as the window does once a language is shown.
import { load_ui_messages } from "../i18n/translate";

await load_ui_messages("en-US");
await load_ui_messages("zh-CN");

// jsdom lays nothing out, so it has no ResizeObserver: here boxes never change size.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
