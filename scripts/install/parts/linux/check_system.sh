if [ "$system" != "Linux" ]; then
  echo "Error: these installation steps are for Linux, but this system reports '$system'." >&2
  exit 1
fi
case "$arch" in
  x86_64 | amd64 | aarch64 | arm64 | armv7l) echo "System: Linux on $arch." ;;
  *) echo "Warning: the architecture $arch may not be supported by Node.js builds." ;;
esac
