import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App, CHECK_STORAGE_KEY } from "./App";
import { LanguageProvider } from "./i18n/LanguageContext";
import { FakeBridge, install } from "./test/fake-bridge";

function start(bridge: FakeBridge | undefined) {
  install(bridge);
  return render(
    <LanguageProvider>
      <App />
    </LanguageProvider>,
  );
}

const appInfoFacility = (facility: string) =>
  facility === "app.info"
    ? Promise.resolve({ name: "Tessoran Studio", version: "1.0.1", identifier: "app.velto.tessoran-studio" })
    : Promise.resolve(null);

afterEach(() => {
  cleanup();
  install(undefined);
  window.localStorage.clear();
});

describe("first page", () => {
  it("shows the version, the greeting as text and a failed call's error text", async () => {
    const fake = new FakeBridge((command) =>
      command === "greet"
        ? Promise.resolve("Hello, <b>World</b>! You've been greeted from C++!")
        : Promise.reject(`Command ${command} not found`),
      appInfoFacility,
    );
    const { container } = start(fake);
    expect(await screen.findByText("v1.0.1")).toHaveProperty("id", "app-version");
    expect(container.querySelector("#app-root")?.getAttribute("data-ready")).toBe("true");

    fireEvent.click(screen.getByTestId("greet-button"));
    const result = await screen.findByText("Hello, <b>World</b>! You've been greeted from C++!");
    expect(result.id).toBe("greet-result");
    expect(container.querySelector("#greet-result b")).toBeNull();
    expect(fake.calls[0]).toEqual({ command: "greet", args: { name: "World" } });

    fireEvent.click(screen.getByTestId("fail-button"));
    expect((await screen.findByText("Command no_such_command not found")).id).toBe("error-text");
  });

  it("lists the events it hears and stops listening when it goes away", async () => {
    const fake = new FakeBridge(() => Promise.resolve(null), appInfoFacility);
    const view = start(fake);
    await screen.findByText("v1.0.1");
    act(() => {
      fake.emit("install:log", { runId: "r1", line: "<img src=x onerror=alert(1)>" });
      fake.emit("install:step", { runId: "r1", step: 2 });
    });
    const items = [...document.querySelectorAll("#event-log li")];
    expect(items.map((li) => li.getAttribute("data-event"))).toEqual(["install:log", "install:step"]);
    expect(items[0]?.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(document.querySelector("#event-log img")).toBeNull();
    view.unmount();
    expect(fake.listenerCount()).toBe(0);
  });

  it("says plainly that the bridge is missing in a plain browser", async () => {
    start(undefined);
    expect((await screen.findByText(/bridge is not available/)).id).toBe("error-text");
  });

  it("keeps a stored value and the language choice in local storage", async () => {
    window.localStorage.setItem(CHECK_STORAGE_KEY, "kept from last run");
    start(new FakeBridge(() => Promise.resolve(null), appInfoFacility));
    expect(screen.getByTestId("storage-value").textContent).toBe("kept from last run");
    expect(screen.getByTestId("storage-language").textContent).toBe("en-US");

    fireEvent.change(screen.getByTestId("storage-input"), { target: { value: "new value" } });
    fireEvent.click(screen.getByTestId("storage-save"));
    expect(window.localStorage.getItem(CHECK_STORAGE_KEY)).toBe("new value");
    expect(screen.getByTestId("storage-value").textContent).toBe("new value");

    fireEvent.change(document.getElementById("language-select")!, { target: { value: "zh-CN" } });
    expect(window.localStorage.getItem("tessoran.uiLanguage")).toBe("zh-CN");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(screen.getByText("语言")).toBeTruthy();
    await screen.findByText("v1.0.1");
  });
});
