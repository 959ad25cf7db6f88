#!/usr/bin/env bash
# Upgrades the runtime CLI to the newest published version with npm, in the prefix it was
# installed into, then lets the runtime repair itself and restarts its gateway.
set -u
set -o pipefail

# The npm package that provides the runtime CLI, and the version or tag to upgrade to.
TESSORAN_NPM_PACKAGE="${TESSORAN_NPM_PACKAGE:-tessoran}"
TESSORAN_NPM_VERSION="${TESSORAN_NPM_VERSION-latest}"

export NO_COLOR=1 FORCE_COLOR=0 TERM=dumb
export npm_config_color=false npm_config_progress=false npm_config_fund=false \
  npm_config_audit=false npm_config_update_notifier=false npm_config_yes=true
exec </dev/null

: "${HOME:?HOME is not set}"
TESSORAN_NPM_PREFIX="${TESSORAN_NPM_PREFIX:-$HOME/.npm-global}"
TESSORAN_HEARTBEAT_SECONDS="${TESSORAN_HEARTBEAT_SECONDS:-15}"
PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin:/opt/homebrew/bin${NVM_BIN:+:$NVM_BIN}"
export PATH

case "$TESSORAN_HEARTBEAT_SECONDS" in '' | 0 | *[!0-9]*) TESSORAN_HEARTBEAT_SECONDS=15 ;; esac

run_with_heartbeat() {
  local what=$1 pid beat rc
  shift
  "$@" &
  pid=$!
  (
    n=0
    while :; do
      sleep 1 >/dev/null 2>&1
      n=$((n + 1))
      if [ $((n % TESSORAN_HEARTBEAT_SECONDS)) -eq 0 ]; then
        echo "$what is still running (${n}s elapsed)."
      fi
    done
  ) &
  beat=$!
  wait "$pid"
  rc=$?
  kill "$beat" 2>/dev/null
  wait "$beat" 2>/dev/null
  return "$rc"
}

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

first_line() { sed -n '/[^[:space:]]/{p;q;}'; }

case "$TESSORAN_NPM_PACKAGE" in
  '' | -* | *[!A-Za-z0-9@/._~-]*)
    echo "Error: '$TESSORAN_NPM_PACKAGE' is not a valid npm package name." >&2
    exit 1
    ;;
esac
case "$TESSORAN_NPM_VERSION" in
  *[!A-Za-z0-9._~^+-]*)
    echo "Error: '$TESSORAN_NPM_VERSION' is not a valid npm version or tag." >&2
    exit 1
    ;;
esac
spec=$TESSORAN_NPM_PACKAGE
[ -n "$TESSORAN_NPM_VERSION" ] && spec="$TESSORAN_NPM_PACKAGE@$TESSORAN_NPM_VERSION"

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "Error: the tessoran command was not found; install Tessoran first." >&2
  exit 1
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "Error: npm was not found." >&2
  exit 1
fi

# Upgrade where the CLI lives: our own prefix, or the npm prefix that holds the CLI found on PATH
# (<prefix>/bin/tessoran) when this user may write there.
prefix=$TESSORAN_NPM_PREFIX
if [ ! -x "$TESSORAN_NPM_PREFIX/bin/tessoran" ]; then
  prefix=$(cd "$(dirname "$cli")/.." 2>/dev/null && pwd)
  if [ -z "$prefix" ] || [ ! -w "$prefix/bin" ] || [ ! -d "$prefix/lib/node_modules" ]; then
    echo "Error: $cli was not installed by this installer and $prefix cannot be changed by $(id -un); upgrade it with the tool that installed it." >&2
    exit 1
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-upgrade.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

before=$("$cli" --version 2>&1 | first_line)
echo "Current version: ${before:-unknown} ($cli)."
echo "Upgrading $spec in $prefix..."
run_with_heartbeat "npm install" npm install -g --prefix "$prefix" --no-progress --color=false \
  --no-fund --no-audit --loglevel=warn "$spec"
rc=$?
hash -r
if [ "$rc" -ne 0 ]; then
  echo "Error: npm could not upgrade $spec (exit code $rc)." >&2
  exit "$rc"
fi

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ] || ! after=$("$cli" --version 2>&1); then
  echo "Error: the upgraded tessoran command does not run." >&2
  exit 1
fi
echo "Version now: $(printf '%s\n' "$after" | first_line)."

# A gateway left running would go on serving the old code.
run_logged "tessoran doctor" 180 "$cli" doctor --repair --non-interactive --yes ||
  echo "Warning: tessoran doctor reported a problem after the upgrade."
if run_logged "tessoran gateway restart" 180 "$cli" gateway restart; then
  echo "The gateway was restarted."
else
  echo "Warning: the gateway could not be restarted; start it from the application."
fi
echo "Tessoran upgrade finished."
