#!/usr/bin/env bash
# Status verification: the installed CLI runs, and a fresh shell started the way a remote command
# starts (non-login, with the system's default PATH) finds it too.
set -u
set -o pipefail

export NO_COLOR=1 FORCE_COLOR=0 TERM=dumb
exec </dev/null

: "${HOME:?HOME is not set}"
TESSORAN_NPM_PREFIX="${TESSORAN_NPM_PREFIX:-$HOME/.npm-global}"
TESSORAN_SYSTEM_BIN_DIR="${TESSORAN_SYSTEM_BIN_DIR-/usr/local/bin}"
PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin${NVM_BIN:+:$NVM_BIN}"
export PATH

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

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "Error: the tessoran command was not found after the installation." >&2
  exit 1
fi
version=$(with_timeout 15 "$cli" --version 2>&1)
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "Error: $cli --version failed (exit code $rc): $version" >&2
  exit 1
fi
echo "Tessoran CLI: $(printf '%s\n' "$version" | sed -n '/[^[:space:]]/{p;q;}') at $cli."

# The user's login shell reads its start-up files the way it does for a remote command when
# SSH_CLIENT is set; PATH is what the SSH server gives before those files run.
login_shell=$(getent passwd "$(id -un)" 2>/dev/null | cut -d: -f7)
[ -x "${login_shell:-}" ] || login_shell=${SHELL:-/bin/sh}
[ -x "$login_shell" ] || login_shell=/bin/sh
default_path="/usr/bin:/bin"
[ -n "$TESSORAN_SYSTEM_BIN_DIR" ] && default_path="$TESSORAN_SYSTEM_BIN_DIR:$default_path"
found=$(env -i HOME="$HOME" USER="$(id -un)" LOGNAME="$(id -un)" PATH="$default_path" \
  SSH_CLIENT="127.0.0.1 22 22" "$login_shell" -c 'command -v tessoran' 2>/dev/null </dev/null |
  tail -n 1)
if [ -n "$found" ]; then
  echo "A new non-login $login_shell finds tessoran at $found."
else
  echo "Warning: a new non-login $login_shell does not find tessoran; remote commands may need $HOME/.local/bin added to PATH."
fi

if [ -d "$HOME/.tessoran" ]; then
  echo "Runtime folder: $HOME/.tessoran."
else
  echo "The runtime folder $HOME/.tessoran will be created in the next step."
fi
echo "Status verification finished."
