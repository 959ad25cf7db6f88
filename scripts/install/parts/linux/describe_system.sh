echo "Preparing the installation on $(uname -s 2>/dev/null || echo Linux) $(uname -m 2>/dev/null || echo unknown)."
if [ -r /etc/os-release ]; then
  # shellcheck disable=SC1091
  distro=$(. /etc/os-release && printf '%s' "${PRETTY_NAME:-${NAME:-}}")
  [ -n "$distro" ] && echo "Distribution: $distro"
fi
