# Runs a long command while printing a line every few seconds, so that whoever reads the output
# can tell a slow download from a hang.
run_with_heartbeat() {
  local what=$1 pid beat rc
  shift
  "$@" &
  pid=$!
  (
    n=0
    while :; do
      sleep 1 >/dev/null 2>&1
      n=$((n + 1))
      if [ $((n % TESSORAN_HEARTBEAT_SECONDS)) -eq 0 ]; then
        echo "$what is still running (${n}s elapsed)."
      fi
    done
  ) &
  beat=$!
  wait "$pid"
  rc=$?
  kill "$beat" 2>/dev/null
  wait "$beat" 2>/dev/null
  return "$rc"
}
