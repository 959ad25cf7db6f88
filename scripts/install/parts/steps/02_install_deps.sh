#!/usr/bin/env bash
# Dependency installation: makes sure Node.js (with npm) of a recent enough version is present,
# installing it with the system's package manager (on macOS, Homebrew) when it is missing. Never
# prompts: every package manager runs in its non-interactive mode, Homebrew without updating itself
# first, and sudo (on Linux) only when it needs no password.
#@include prelude.sh

#@include {system}/package_manager_env.sh
#@include sh/min_node_major.sh
# Set to 1 to forbid installing system packages (the step then fails where it would install).
TESSORAN_SKIP_SYSTEM_PACKAGES="${TESSORAN_SKIP_SYSTEM_PACKAGES:-0}"
#@include sh/heartbeat_seconds.sh

#@include sh/run_with_heartbeat.sh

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

#@include {system}/install_node.sh
hash -r
if [ "$rc" -ne 0 ]; then
  echo "Error: the Node.js installation failed (exit code $rc)." >&2
  exit "$rc"
fi

if ! node_ready; then
  have=$(node --version 2>/dev/null || echo "none")
  echo "Error: after the package installation Node.js is '$have', but version $TESSORAN_MIN_NODE_MAJOR or newer with npm is needed. Install a newer Node.js (for example from $newer_node_source) and start the installation again." >&2
  exit 1
fi
echo "Node.js $(node --version) and npm $(npm --version 2>/dev/null) are installed."
