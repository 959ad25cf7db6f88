if [ "$system" != "Darwin" ]; then
  echo "Error: these installation steps are for macOS, but this system reports '$system'." >&2
  exit 1
fi
case "$arch" in
  x86_64 | arm64) echo "System: macOS on $arch." ;;
  *) echo "Warning: the architecture $arch may not be supported by Node.js builds." ;;
esac
