# Seconds between the still-running lines printed while a long command works.
TESSORAN_HEARTBEAT_SECONDS="${TESSORAN_HEARTBEAT_SECONDS:-15}"
case "$TESSORAN_HEARTBEAT_SECONDS" in '' | 0 | *[!0-9]*) TESSORAN_HEARTBEAT_SECONDS=15 ;; esac
