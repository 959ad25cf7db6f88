#@include sh/system_bin_dir.sh
default_path="/usr/bin:/bin"
[ -n "$TESSORAN_SYSTEM_BIN_DIR" ] && default_path="$TESSORAN_SYSTEM_BIN_DIR:$default_path"
