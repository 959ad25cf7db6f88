#!/usr/bin/env bash
# Tessoran runtime preparation: creates or tidies the runtime's configuration file (gateway on
# this machine only, on loopback), lets the runtime repair itself, installs and (re)starts its
# gateway, and waits a bounded time for the gateway to answer. Fails when it never does.
set -u
set -o pipefail

export NO_COLOR=1 FORCE_COLOR=0 TERM=dumb
exec </dev/null

: "${HOME:?HOME is not set}"
TESSORAN_NPM_PREFIX="${TESSORAN_NPM_PREFIX:-$HOME/.npm-global}"
TESSORAN_GATEWAY_WAIT_SECONDS="${TESSORAN_GATEWAY_WAIT_SECONDS:-60}"
TESSORAN_HEARTBEAT_SECONDS="${TESSORAN_HEARTBEAT_SECONDS:-15}"
PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin${NVM_BIN:+:$NVM_BIN}"
export PATH

case "$TESSORAN_GATEWAY_WAIT_SECONDS" in '' | *[!0-9]*) TESSORAN_GATEWAY_WAIT_SECONDS=60 ;; esac
case "$TESSORAN_HEARTBEAT_SECONDS" in '' | 0 | *[!0-9]*) TESSORAN_HEARTBEAT_SECONDS=15 ;; esac

with_timeout() {
  local secs=$1 pid watcher rc
  shift
  "$@" &
  pid=$!
  (
    n=0
    while [ "$n" -lt "$secs" ]; do
      sleep 1
      n=$((n + 1))
    done
    kill "$pid" 2>/dev/null
  ) >/dev/null 2>&1 &
  watcher=$!
  wait "$pid"
  rc=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  return "$rc"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-prepare.XXXXXX") || {
  echo "Error: could not create a temporary folder." >&2
  exit 1
}
trap 'rm -rf "$work"' EXIT

# Runs a command with its output in a file rather than on our pipe (a gateway process that it
# leaves running must not hold the installer's output open), prints a line every few seconds
# while it works, stops it after <limit> seconds, then prints its output. Returns its status.
run_logged() {
  local what=$1 limit=$2 pid rc ticks=0
  shift 2
  "$@" >"$work/out" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$ticks" -ge $((limit * 5)) ]; then
      kill "$pid" 2>/dev/null
      echo "$what did not finish within ${limit}s and was stopped."
      break
    fi
    sleep 0.2
    ticks=$((ticks + 1))
    if [ $((ticks % (TESSORAN_HEARTBEAT_SECONDS * 5))) -eq 0 ]; then
      echo "$what is still running ($((ticks / 5))s elapsed)."
    fi
  done
  wait "$pid"
  rc=$?
  sed -e 's/\r$//' -e '/^[[:space:]]*$/d' "$work/out"
  return "$rc"
}

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "Error: the tessoran command was not found." >&2
  exit 1
fi

config_dir="$HOME/.tessoran"
config="$config_dir/tessoran.json"
if [ ! -d "$config_dir" ]; then
  if ! (umask 077 && mkdir -p "$config_dir"); then
    echo "Error: could not create $config_dir." >&2
    exit 1
  fi
  echo "Created $config_dir."
fi
if [ ! -e "$config" ]; then
  if ! (umask 077 && printf '{}\n' >"$config"); then
    echo "Error: could not create $config." >&2
    exit 1
  fi
  echo "Created $config."
fi

# Plain JSON only: a file the runtime wrote in its relaxed syntax (comments and the like) is left
# exactly as it is rather than rewritten without them.
normalize_js=$(
  cat <<'JS'
const fs = require("fs");
const file = process.argv[process.argv.length - 1];
let text;
try {
  text = fs.readFileSync(file, "utf8").replace(/^\uFEFF/, "");
} catch (e) {
  console.log("ERROR " + e.message);
  process.exit(0);
}
let doc = {};
if (text.trim() !== "") {
  try {
    doc = JSON.parse(text);
  } catch (e) {
    console.log("SKIP " + e.message);
    process.exit(0);
  }
}
let changed = false;
let port = 18789;
if (doc !== null && typeof doc === "object" && !Array.isArray(doc)) {
  for (const key of ["accept_tos", "skip_onboarding"]) {
    if (Object.prototype.hasOwnProperty.call(doc, key)) {
      delete doc[key];
      changed = true;
    }
  }
  let gateway = doc.gateway;
  if (gateway === null || typeof gateway !== "object" || Array.isArray(gateway)) {
    gateway = {};
    doc.gateway = gateway;
    changed = true;
  }
  const has = (key) => Object.prototype.hasOwnProperty.call(gateway, key);
  if (gateway.mode !== "local") { gateway.mode = "local"; changed = true; }
  if (!has("bind")) { gateway.bind = "loopback"; changed = true; }
  if (!has("port")) { gateway.port = 18789; changed = true; }
  if (Number.isInteger(gateway.port) && gateway.port > 0 && gateway.port < 65536) port = gateway.port;
}
if (changed) {
  const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));
  const sorted = (v) => Array.isArray(v) ? v.map(sorted)
    : v !== null && typeof v === "object"
      ? Object.fromEntries(Object.keys(v).sort(byBytes).map((k) => [k, sorted(v[k])]))
      : v;
  if (text.trim() !== "" && text.trim() !== "{}") {
    const stamp = Math.floor(Date.now() / 1000);
    for (let n = 1; ; n++) {
      const backup = file.replace(/tessoran\.json$/, "") + "tessoran.backup-" + stamp + (n > 1 ? "-" + n : "") + ".json";
      try {
        fs.copyFileSync(file, backup, fs.constants.COPYFILE_EXCL);
        fs.chmodSync(backup, 0o600);
        console.log("BACKUP " + backup);
        break;
      } catch (e) {
        if (e.code !== "EEXIST") { console.log("ERROR " + e.message); process.exit(0); }
      }
    }
  }
  const tmp = file + ".tmp-" + process.pid;
  try {
    fs.writeFileSync(tmp, JSON.stringify(sorted(doc), null, 2) + "\n", { mode: 0o600 });
    fs.renameSync(tmp, file);
  } catch (e) {
    try { fs.unlinkSync(tmp); } catch (_) {}
    console.log("ERROR " + e.message);
    process.exit(0);
  }
}
console.log((changed ? "CHANGED " : "KEPT ") + port);
JS
)

port=18789
if ! command -v node >/dev/null 2>&1; then
  echo "Warning: node was not found, so $config was not checked."
else
  result=$(node -e "$normalize_js" "$config" 2>&1)
  while IFS= read -r line; do
    case "$line" in
      "BACKUP "*) echo "Saved a copy of the previous configuration as ${line#BACKUP }." ;;
      "CHANGED "*)
        port=${line#CHANGED }
        echo "Updated $config: the gateway runs on this machine only."
        ;;
      "KEPT "*)
        port=${line#KEPT }
        echo "The configuration in $config is already in order."
        ;;
      "SKIP "*) echo "Warning: $config is not plain JSON (${line#SKIP }); it was left unchanged." ;;
      "ERROR "*)
        echo "Error: could not update $config: ${line#ERROR }" >&2
        exit 1
        ;;
      *) [ -n "$line" ] && echo "$line" ;;
    esac
  done <<<"$result"
fi

gateway_running() {
  local status
  status=$(with_timeout 15 "$cli" gateway status 2>&1 | tr '[:upper:]' '[:lower:]')
  case "$status" in
    *"is not listening"* | *"start blocked"*) ;;
    *"runtime: running"*) return 0 ;;
  esac
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

echo "Letting the runtime check and repair itself..."
run_logged "tessoran doctor" 180 "$cli" doctor --repair --non-interactive --yes || echo "Warning: tessoran doctor reported a problem; going on."

echo "Installing the gateway service..."
run_logged "tessoran gateway install" 180 "$cli" gateway install --force || echo "Warning: tessoran gateway install reported a problem; going on."

echo "Starting the gateway..."
if ! run_logged "tessoran gateway restart" 180 "$cli" gateway restart; then
  run_logged "tessoran gateway start" 180 "$cli" gateway start || echo "Warning: the gateway did not start on request; waiting to see whether it comes up."
fi

started=$SECONDS
told=$SECONDS
while ! gateway_running; do
  if [ $((SECONDS - started)) -ge "$TESSORAN_GATEWAY_WAIT_SECONDS" ]; then
    with_timeout 15 "$cli" gateway status 2>&1 | sed -e 's/\r$//' -e '/^[[:space:]]*$/d' >&2
    echo "Error: the Tessoran gateway did not become reachable on 127.0.0.1:$port within ${TESSORAN_GATEWAY_WAIT_SECONDS}s." >&2
    exit 1
  fi
  sleep 2
  if [ $((SECONDS - told)) -ge 10 ]; then
    echo "Waiting for the gateway to answer ($((SECONDS - started))s)..."
    told=$SECONDS
  fi
done
echo "The Tessoran gateway is running on 127.0.0.1:$port."
