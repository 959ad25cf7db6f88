# Installs Node.js with npm and leaves the exit status in rc. Where a newer Node.js comes from
# when the one installed here is too old:
newer_node_source="nodejs.org"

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
