# A folder on the system's default PATH; used only when this user may write to it.
TESSORAN_SYSTEM_BIN_DIR="${TESSORAN_SYSTEM_BIN_DIR-/usr/local/bin}"
