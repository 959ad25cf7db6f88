# Runs a command with its output in a file rather than on our pipe (a gateway process that it
# leaves running must not hold the installer's output open), prints a line every few seconds
# while it works, stops it after <limit> seconds, then prints its output. Returns its status.
run_logged() {
  local what=$1 limit=$2 pid rc ticks=0
  shift 2
  "$@" >"$work/out" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$ticks" -ge $((limit * 5)) ]; then
      kill "$pid" 2>/dev/null
      echo "$what did not finish within ${limit}s and was stopped."
      break
    fi
    sleep 0.2
    ticks=$((ticks + 1))
    if [ $((ticks % (TESSORAN_HEARTBEAT_SECONDS * 5))) -eq 0 ]; then
      echo "$what is still running ($((ticks / 5))s elapsed)."
    fi
  done
  wait "$pid"
  rc=$?
  # A carriage return made by printf: the sed of macOS reads "\r" as the letter r.
  sed -e "s/$(printf '\r')\$//" -e '/^[[:space:]]*$/d' "$work/out"
  return "$rc"
}
