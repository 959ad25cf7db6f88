# Installs Node.js with npm and leaves the exit status in rc. Where a newer Node.js comes from
# when the one installed here is too old:
newer_node_source="your distribution's backports or nodejs.org"

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  as_root="sudo -n"
else
  echo "Error: installing Node.js needs administrator rights. Install Node.js $TESSORAN_MIN_NODE_MAJOR or newer with npm (for example: sudo apt-get install -y nodejs npm) and start the installation again." >&2
  exit 1
fi

install_packages() {
  # $as_root is empty or "sudo -n": split on purpose.
  if command -v apt-get >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    run_with_heartbeat "apt-get update" $as_root apt-get update -q || return $?
    # shellcheck disable=SC2086
    run_with_heartbeat "apt-get install" $as_root apt-get install -y -q --no-install-recommends \
      -o Dpkg::Progress-Fancy=0 -o Dpkg::Use-Pty=0 nodejs npm ||
      run_with_heartbeat "apt-get install" $as_root apt-get install -y -q nodejs
  elif command -v dnf >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    run_with_heartbeat "dnf install" $as_root dnf install -y -q nodejs npm
  elif command -v yum >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    run_with_heartbeat "yum install" $as_root yum install -y -q nodejs npm
  elif command -v pacman >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    run_with_heartbeat "pacman" $as_root pacman -Sy --noconfirm --needed --noprogressbar nodejs npm
  elif command -v apk >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    run_with_heartbeat "apk add" $as_root apk add --no-progress nodejs npm
  elif command -v zypper >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    run_with_heartbeat "zypper install" $as_root zypper --non-interactive --quiet install nodejs npm
  else
    echo "Error: no supported package manager (apt-get, dnf, yum, pacman, apk, zypper) was found. Install Node.js $TESSORAN_MIN_NODE_MAJOR or newer with npm and start the installation again." >&2
    return 1
  fi
}

echo "Installing Node.js and npm with the system's package manager..."
install_packages
rc=$?
