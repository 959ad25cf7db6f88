#!/usr/bin/env bash
# Installation preparation: describes the machine and looks for a runtime CLI that already works.
# When one runs, the installer is told so with the already-installed line and skips the other steps.
set -u
set -o pipefail

# Plain lines only: no colours or progress bars, and nothing ever waits for an answer.
export NO_COLOR=1 FORCE_COLOR=0 TERM=dumb
exec </dev/null

: "${HOME:?HOME is not set}"
TESSORAN_NPM_PREFIX="${TESSORAN_NPM_PREFIX:-$HOME/.npm-global}"
# The places an earlier install may have put the CLI, also when the calling shell's PATH is bare.
PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin:/opt/homebrew/bin${NVM_BIN:+:$NVM_BIN}"
export PATH

# Runs a command for at most $1 seconds; a CLI that hangs must not hold the installer.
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

echo "Preparing the installation on $(uname -s 2>/dev/null || echo Darwin) $(uname -m 2>/dev/null || echo unknown)."
if product=$(sw_vers -productVersion 2>/dev/null); then
  echo "macOS version: $product"
fi
echo "User: $(id -un 2>/dev/null || echo unknown), home folder: $HOME"

if [ ! -d "$HOME" ] || [ ! -w "$HOME" ]; then
  echo "Error: the home folder $HOME is missing or not writable." >&2
  exit 1
fi

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "No Tessoran CLI found; it will be installed."
  exit 0
fi

version=$(with_timeout 15 "$cli" --version 2>&1)
rc=$?
if [ "$rc" -eq 0 ]; then
  version=$(printf '%s\n' "$version" | sed -n '/[^[:space:]]/{p;q;}')
  echo "Found a working Tessoran CLI at $cli (${version:-version unknown})."
  echo "Tessoran is already installed on this system!"
  exit 0
fi
echo "Warning: $cli does not run (exit code $rc); Tessoran will be installed again."
exit 0
