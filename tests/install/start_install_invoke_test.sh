#!/usr/bin/env bash
# The start commands through studio-invoke: refusals are the answer and no event precedes them.
set -u
invoke=$1
failures=0

expect() {  # expect <label> <wanted stdout> <wanted exit> -- command...
  local label=$1 want_out=$2 want_rc=$3
  shift 4
  local out rc
  out=$("$@" 2>/dev/null)
  rc=$?
  if [[ "$out" != "$want_out" || $rc -ne $want_rc ]]; then
    printf 'FAIL %s\n  wanted (%s): %s\n  got    (%s): %s\n' "$label" "$want_rc" "$want_out" "$rc" "$out"
    failures=$((failures + 1))
  fi
}

expect foreign-target \
  'error "real mode only supports host-matched target currently (host=linux, target=windows)"' 1 -- \
  "$invoke" start_install '{"request":{"targetOs":"Windows_NT","mode":"real"}}' --wait-ms 100
expect remote-windows 'error "remote windows install is not supported in this flow"' 1 -- \
  "$invoke" start_remote_install '{"request":{"host":"h","username":"u"}}' --wait-ms 100

# A mock run answers at once and its first events follow.
out=$("$invoke" start_install '{"request":{"targetOs":"linux","mode":"mock"}}' --wait-ms 300)
first=$(printf '%s\n' "$out" | head -n 1)
last=$(printf '%s\n' "$out" | tail -n 1)
if [[ "$first" != 'event install:started {"runId":"run-'*'","targetOs":"linux","mode":"mock","scriptPath":"mock://install/linux/pipeline"}' ||
      "$last" != 'answer {"runId":"run-'*'","targetOs":"linux","mode":"mock","scriptPath":"pipeline"}' ]]; then
  printf 'FAIL mock start:\n%s\n' "$out"
  failures=$((failures + 1))
fi

exit $((failures > 0))
