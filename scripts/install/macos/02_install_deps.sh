#!/usr/bin/env bash
# Dependency installation: makes sure Node.js (with npm) of a recent enough version is present,
# installing it with Homebrew when it is missing. Never prompts: Homebrew runs without asking and
# without updating itself first.
set -u
set -o pipefail

export NO_COLOR=1 FORCE_COLOR=0 TERM=dumb
export HOMEBREW_NO_AUTO_UPDATE=1 HOMEBREW_NO_ENV_HINTS=1 HOMEBREW_NO_INSTALL_CLEANUP=1 \
  HOMEBREW_NO_ANALYTICS=1 HOMEBREW_NO_COLOR=1 NONINTERACTIVE=1
exec </dev/null

: "${HOME:?HOME is not set}"
TESSORAN_MIN_NODE_MAJOR="${TESSORAN_MIN_NODE_MAJOR:-20}"
# Set to 1 to forbid installing system packages (the step then fails where it would install).
TESSORAN_SKIP_SYSTEM_PACKAGES="${TESSORAN_SKIP_SYSTEM_PACKAGES:-0}"
TESSORAN_HEARTBEAT_SECONDS="${TESSORAN_HEARTBEAT_SECONDS:-15}"
TESSORAN_NPM_PREFIX="${TESSORAN_NPM_PREFIX:-$HOME/.npm-global}"
PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin:/opt/homebrew/bin${NVM_BIN:+:$NVM_BIN}"
export PATH

case "$TESSORAN_HEARTBEAT_SECONDS" in '' | 0 | *[!0-9]*) TESSORAN_HEARTBEAT_SECONDS=15 ;; esac

# Runs a long command while printing a line every few seconds, so that whoever reads the output
# can tell a slow download from a hang.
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

node_major() {
  local version major
  version=$(node --version 2>/dev/null) || return 1
  major=${version#v}
  major=${major%%.*}
  case "$major" in '' | *[!0-9]*) return 1 ;; esac
  printf '%s' "$major"
}

node_ready() {
  local major
  major=$(node_major) || return 1
  [ "$major" -ge "$TESSORAN_MIN_NODE_MAJOR" ] && npm --version >/dev/null 2>&1
}

if node_ready; then
  echo "Node.js $(node --version) and npm $(npm --version 2>/dev/null) are present; nothing to install."
  exit 0
fi

if [ "$TESSORAN_SKIP_SYSTEM_PACKAGES" = "1" ]; then
  echo "Error: Node.js $TESSORAN_MIN_NODE_MAJOR or newer with npm is needed, and installing system packages is turned off here." >&2
  exit 1
fi

if ! command -v brew >/dev/null 2>&1; then
  echo "Error: Homebrew was not found. Install Node.js $TESSORAN_MIN_NODE_MAJOR or newer with npm (for example from nodejs.org) and start the installation again." >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "Error: Homebrew does not run as root. Install Node.js $TESSORAN_MIN_NODE_MAJOR or newer as the user who owns Homebrew and start the installation again." >&2
  exit 1
fi

echo "Installing Node.js with Homebrew..."
if brew list --formula node >/dev/null 2>&1; then
  run_with_heartbeat "brew upgrade" brew upgrade node
else
  run_with_heartbeat "brew install" brew install node
fi
rc=$?
hash -r
if [ "$rc" -ne 0 ]; then
  echo "Error: the Node.js installation failed (exit code $rc)." >&2
  exit "$rc"
fi

if ! node_ready; then
  have=$(node --version 2>/dev/null || echo "none")
  echo "Error: after the package installation Node.js is '$have', but version $TESSORAN_MIN_NODE_MAJOR or newer with npm is needed. Install a newer Node.js (for example from nodejs.org) and start the installation again." >&2
  exit 1
fi
echo "Node.js $(node --version) and npm $(npm --version 2>/dev/null) are installed."
