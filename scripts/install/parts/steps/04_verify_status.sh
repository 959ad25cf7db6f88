#!/usr/bin/env bash
# Status verification: the installed CLI runs, and a fresh shell started the way a remote command
# starts (non-login, with the system's default PATH) finds it too.
#@include prelude.sh

#@include sh/with_timeout.sh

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
#@include {system}/login_shell.sh
[ -x "${login_shell:-}" ] || login_shell=${SHELL:-/bin/sh}
[ -x "$login_shell" ] || login_shell=/bin/sh
#@include {system}/ssh_default_path.sh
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
