// Sums the model tokens recorded in the session logs of the runtime and prints one JSON line:
// {"today":N,"yesterday":N,"total":N}, or null for all three when no usable record exists.
// Run with node -e on the machine that holds the logs; it only reads. Kept ASCII and free of
// single quotes so that it travels as one single-quoted shell word.
const fs = require("fs");
const os = require("os");
const path = require("path");

function text(value) {
  return typeof value === "string" ? value.trim() : "";
}

function firstText(values) {
  for (const value of values) {
    const t = text(value);
    if (t) return t;
  }
  return "";
}

function plainHome() {
  return firstText([process.env.HOME, process.env.USERPROFILE, os.homedir()]);
}

function homeDir() {
  const configured = text(process.env.TESSORAN_HOME);
  if (!configured) return plainHome();
  if (configured === "~" || configured.startsWith("~/") || configured.startsWith("~\\")) {
    return plainHome() + configured.slice(1);
  }
  return configured;
}

function stateDir(home) {
  const configured = firstText([process.env.TESSORAN_STATE_DIR, process.env.SORRELKIN_STATE_DIR]);
  if (configured) {
    let expanded = configured;
    if (configured === "~" || configured.startsWith("~/") || configured.startsWith("~\\")) {
      expanded = home + configured.slice(1);
    }
    return path.resolve(expanded);
  }
  const current = path.join(home, ".tessoran");
  if (fs.existsSync(current)) return current;
  for (const legacy of [".sorrelkin", ".tanwick", ".tanwock"]) {
    const candidate = path.join(home, legacy);
    if (fs.existsSync(candidate)) return candidate;
  }
  return current;
}

function pad(n, width) {
  return String(n).padStart(width, "0");
}

function dayKey(date) {
  return pad(date.getFullYear(), 4) + "-" + pad(date.getMonth() + 1, 2) + "-" + pad(date.getDate(), 2);
}

// Yesterday is the calendar day before today, not the instant 24 hours back: around a daylight
// saving change those fall on other dates. Noon exists on every calendar day.
function dayKeys(now) {
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
  return { today: dayKey(now), yesterday: dayKey(yesterday) };
}

function finite(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function firstNumber(object, names) {
  for (const name of names) {
    if (finite(object[name])) return object[name];
  }
  return undefined;
}

function usageFigures(usage) {
  const details = usage.prompt_tokens_details;
  let cacheRead = firstNumber(usage, ["cacheRead", "cache_read", "cache_read_input_tokens", "cached_tokens"]);
  if (cacheRead === undefined && details !== null && typeof details === "object" && finite(details.cached_tokens)) {
    cacheRead = details.cached_tokens;
  }
  return {
    input: firstNumber(usage, ["input", "inputTokens", "input_tokens", "promptTokens", "prompt_tokens"]),
    output: firstNumber(usage, ["output", "outputTokens", "output_tokens", "completionTokens", "completion_tokens"]),
    cacheRead: cacheRead,
    cacheWrite: firstNumber(usage, ["cacheWrite", "cache_write", "cache_creation_input_tokens"]),
    total: firstNumber(usage, ["total", "totalTokens", "total_tokens"]),
  };
}

function millisOfNumber(value) {
  if (value > 1e12) return value;
  if (value > 1e9) return value * 1000;
  return value;
}

function timeOf(value) {
  let millis = NaN;
  if (finite(value)) {
    millis = millisOfNumber(value);
  } else if (typeof value === "string") {
    const t = value.trim();
    if (/^[0-9]+$/.test(t)) {
      millis = millisOfNumber(Number(t));
    } else if (t) {
      millis = Date.parse(t);
    }
  }
  const date = new Date(millis);
  return Number.isNaN(date.getTime()) ? null : date;
}

function recordTime(record, message) {
  for (const holder of [record, message]) {
    for (const name of ["timestamp", "ts", "createdAt", "updatedAt"]) {
      const date = timeOf(holder[name]);
      if (date) return date;
    }
  }
  return null;
}

function countLine(line, keys, sums) {
  const trimmed = line.trim();
  if (!trimmed) return;
  let record;
  try {
    record = JSON.parse(trimmed);
  } catch (error) {
    return;
  }
  if (record === null || typeof record !== "object") return;
  const message = record.message;
  if (message === null || typeof message !== "object") return;
  if (message.role !== "assistant" && message.role !== "user") return;
  let usage = message.usage;
  if (usage === null || usage === undefined) usage = record.usage;
  if (usage === null || typeof usage !== "object") return;
  const figures = usageFigures(usage);
  if (Object.values(figures).every((figure) => figure === undefined)) return;
  const date = recordTime(record, message);
  if (!date) return;
  const tokens = figures.total !== undefined
    ? figures.total
    : (figures.input || 0) + (figures.output || 0) + (figures.cacheRead || 0) + (figures.cacheWrite || 0);
  sums.total += tokens;
  const key = dayKey(date);
  if (key === keys.today) sums.today += tokens;
  if (key === keys.yesterday) sums.yesterday += tokens;
  sums.hasData = true;
}

// One line at a time, so that memory stays small however large a log grows.
async function scanFile(file, keys, sums) {
  const stream = fs.createReadStream(file, { encoding: "utf8" });
  let pending = "";
  for await (const chunk of stream) {
    pending += chunk;
    let end = pending.indexOf("\n");
    while (end >= 0) {
      let line = pending.slice(0, end);
      if (line.endsWith("\r")) line = line.slice(0, -1);
      countLine(line, keys, sums);
      pending = pending.slice(end + 1);
      end = pending.indexOf("\n");
    }
  }
  countLine(pending, keys, sums);
}

function listDir(dir) {
  try {
    return fs.readdirSync(dir, { withFileTypes: true });
  } catch (error) {
    return null;
  }
}

async function main() {
  const keys = dayKeys(new Date());
  const sums = { today: 0, yesterday: 0, total: 0, hasData: false };
  const agentsDir = path.join(stateDir(homeDir()), "agents");
  const agents = listDir(agentsDir);
  if (agents) {
    for (const agent of agents) {
      if (!agent.isDirectory()) continue;
      const sessionsDir = path.join(agentsDir, agent.name, "sessions");
      const files = listDir(sessionsDir);
      if (!files) continue;
      for (const file of files) {
        if (file.isFile() && file.name.endsWith(".jsonl")) {
          await scanFile(path.join(sessionsDir, file.name), keys, sums);
        }
      }
    }
  }
  const result = sums.hasData
    ? { today: sums.today, yesterday: sums.yesterday, total: sums.total }
    : { today: null, yesterday: null, total: null };
  process.stdout.write(JSON.stringify(result) + "\n");
}

main().catch((error) => {
  process.stderr.write(String((error && error.stack) || error) + "\n");
  process.exit(1);
});
