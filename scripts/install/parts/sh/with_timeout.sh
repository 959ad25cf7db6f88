# Runs a command for at most $1 seconds; a CLI that hangs must not hold the installer.
with_timeout() {
  local secs=$1 pid watcher rc
  shift
  "$@" &
  pid=$!
  (
    n=0
    while [ "$n" -lt "$secs" ]; do
      sleep 1
      n=$((n + 1))
    done
    kill "$pid" 2>/dev/null
  ) >/dev/null 2>&1 &
  watcher=$!
  wait "$pid"
  rc=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  return "$rc"
}
