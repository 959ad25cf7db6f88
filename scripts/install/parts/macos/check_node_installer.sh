if [ "$node_ok" -eq 0 ]; then
  if ! command -v brew >/dev/null 2>&1; then
    echo "Warning: Homebrew was not found; install Node.js $TESSORAN_MIN_NODE_MAJOR or newer with npm yourself (for example from nodejs.org)."
  elif [ "$(id -u)" -eq 0 ]; then
    echo "Warning: Homebrew does not run as root; install Node.js as the user who owns Homebrew."
  else
    echo "Node.js will be installed with Homebrew."
  fi
fi
