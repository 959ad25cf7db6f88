import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge, install } from "../test/fake-bridge";
import * as agents from "./agents";
import * as auth from "./auth";
import * as backups from "./backups";
import * as channels from "./channels";
import * as config from "./config";
import * as dashboard from "./dashboard";
import * as events from "./events";
import * as greet from "./greet";
import * as installGroup from "./install";
import * as skills from "./skills";

// The backend's sources are read where they are, wherever under src/ they move to.
const tableSources = import.meta.glob<string>("../../../src/**/table_*.cpp", {
  query: "?raw",
  import: "default",
  eager: true,
});
const headerSources = import.meta.glob<string>("../../../src/**/*.hpp", {
  query: "?raw",
  import: "default",
  eager: true,
});

type Argument = "none" | "request" | "optional request" | "name";

// What each `Takes` constant of a table row means for the call's argument object.
const ARGUMENT_OF_TAKES: Record<string, Argument> = {
  kNothing: "none",
  kApp: "none",
  kRequest: "request",
  kAppRequest: "request",
  kOptionalRequest: "optional request",
  kAppOptionalRequest: "optional request",
  kName: "name",
};

function withoutComments(code: string): string {
  return code.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/.*$/gm, "");
}

/** Command name → the argument it reads, from every row of the backend's table files. */
function backendCommands(): Map<string, Argument> {
  const commands = new Map<string, Argument>();
  for (const [file, source] of Object.entries(tableSources)) {
    const code = withoutComments(source);
    const rows = [...code.matchAll(/\b(?:sync|async|thread)_command<\s*(k\w+)[^>]*>\(\s*"([^"]+)"/g)];
    // A row written in a shape the pattern misses must fail here, not vanish from the comparison.
    expect(rows.length, `rows read from ${file}`).toBe(code.match(/\b\w+_command</g)?.length ?? 0);
    for (const [, takes = "", name = ""] of rows) {
      const argument = ARGUMENT_OF_TAKES[takes];
      expect(argument, `${name} takes ${takes}`).toBeDefined();
      commands.set(name, argument!);
    }
  }
  return commands;
}

type Wrapper = (argument?: unknown) => Promise<unknown>;

function wrappers(): [string, Wrapper][] {
  const groups = [greet, installGroup, config, agents, dashboard, auth, channels, skills, backups];
  return groups.flatMap((group) =>
    Object.entries(group).filter((entry): entry is [string, Wrapper] => typeof entry[1] === "function"),
  );
}

interface Call {
  command: string;
  args: Record<string, unknown> | undefined;
}

async function callsOf(wrapper: Wrapper, ...argument: unknown[]): Promise<Call[]> {
  const fake = new FakeBridge(() => Promise.resolve(null));
  install(fake);
  await wrapper(...argument);
  return fake.calls;
}

const snakeCase = (name: string) => name.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);

afterEach(() => install(undefined));

describe("command wrappers", () => {
  it("cover exactly the backend's commands, each under its own name in camelCase", async () => {
    const called: string[] = [];
    for (const [name, wrapper] of wrappers()) {
      const calls = await callsOf(wrapper, {});
      expect(calls.map((call) => call.command), name).toEqual([snakeCase(name)]);
      called.push(...calls.map((call) => call.command));
    }
    expect(called.length, "no two wrappers call one command").toBe(new Set(called).size);
    expect([...called].sort()).toEqual([...backendCommands().keys()].sort());
  });

  it("send the argument under the key the backend reads it from", async () => {
    const backend = backendCommands();
    const sent = { marker: "the caller's object" };
    for (const [name, wrapper] of wrappers()) {
      const command = snakeCase(name);
      const [call] = await callsOf(wrapper, sent);
      switch (backend.get(command)) {
        case "none":
          expect.soft(call?.args, command).toEqual({});
          break;
        case "name":
          expect.soft(call?.args, command).toEqual({ name: sent });
          break;
        case "request":
          expect.soft(call?.args?.["request"], command).toBe(sent);
          break;
        case "optional request":
          expect.soft(call?.args?.["request"], command).toBe(sent);
          // Left out, it still names the key, as null, which the backend reads as an empty request.
          expect.soft((await callsOf(wrapper))[0]?.args, `${command} without a request`).toEqual({ request: null });
          break;
        default:
          expect.fail(`${command} is not a backend command`);
      }
    }
  });
});

describe("event helpers", () => {
  it("listen to exactly the events the backend declares and hand over the payload", () => {
    const declared = Object.values(headerSources).flatMap((source) =>
      [...withoutComments(source).matchAll(/\bk\w+Event\s*=\s*"([^"]+)"/g)].map((match) => match[1]),
    );
    const fake = new FakeBridge(() => Promise.resolve(null));
    install(fake);
    const heard: [string, unknown][] = [];
    const helpers = Object.entries(events as Record<string, unknown>).filter(
      (entry): entry is [string, (handler: (payload: unknown) => void) => () => void] => typeof entry[1] === "function",
    );
    for (const [name, helper] of helpers) helper((payload) => heard.push([name, payload]));

    for (const event of declared) fake.emit(event!, { event });
    expect(heard.length, "each declared event reaches one helper").toBe(declared.length);
    expect(new Set(heard.map(([name]) => name)).size, "each helper hears one declared event").toBe(helpers.length);
    expect(heard.map(([, payload]) => (payload as { event: string }).event).sort()).toEqual([...declared].sort());
  });
});
