if [ "$node_ok" -eq 0 ]; then
  manager=""
  for candidate in apt-get dnf yum pacman apk zypper; do
    if command -v "$candidate" >/dev/null 2>&1; then
      manager=$candidate
      break
    fi
  done
  if [ -z "$manager" ]; then
    echo "Warning: no supported package manager was found; install Node.js $TESSORAN_MIN_NODE_MAJOR or newer with npm yourself."
  elif [ "$(id -u)" -eq 0 ]; then
    echo "Node.js will be installed with $manager."
  elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
    echo "Node.js will be installed with $manager through sudo."
  else
    echo "Warning: installing Node.js with $manager needs administrator rights, and sudo cannot run without a password here."
  fi
fi
