#!/usr/bin/env bash
# studio-invoke's lines and exit codes, and the program's exit when it has no window to run.
set -u
invoke=$1
program=$2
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

expect greet 'answer "Hello, World! You'"'"'ve been greeted from C++!"' 0 -- \
  "$invoke" greet '{"name":"World"}'
expect unknown 'error "Command Greet not found"' 1 -- "$invoke" Greet
expect missing-request \
  'error "invalid args `request` for command `start_install`: command start_install missing required key request"' 1 -- \
  "$invoke" start_install '{}'
expect wait-keeps-answer-last \
  'error "invalid args `request` for command `start_install`: command start_install missing required key request"' 1 -- \
  "$invoke" start_install '{}' --wait-ms 50
expect request-record-length \
  'error "invalid args `request` for command `upgrade_tessoran_runtime`: invalid length 3, expected fewer elements in array"' 1 -- \
  "$invoke" upgrade_tessoran_runtime '{"request":[null,null,null]}'
expect request-record-word \
  'error "invalid args `request` for command `create_tessoran_backup`: unknown variant `Config`, expected one of `config`, `skills`, `workspace`, `sessions`, `credentials`"' 1 -- \
  "$invoke" create_tessoran_backup '{"request":{"components":["Config"]}}'
expect bad-json '' 2 -- "$invoke" greet '{'

# Without the gateway nothing on this machine is touched; a throw-away HOME all the same.
scratch_home=$(mktemp -d)
out=$(HOME=$scratch_home "$invoke" prepare_tessoran_runtime '{"request":{"ensureGateway":false}}' 2>"$scratch_home/err")
err=$(cat "$scratch_home/err")
if [[ "$err" != "[prepare-runtime] invoke ensure_gateway='false' remote='false'" ||
      "$out" != 'answer {"runtimeReady":true,"gatewayReady":false,"message":"Tessoran runtime is ready."}' ]]; then
  printf 'FAIL prepare without gateway: %s / %s\n' "$out" "$err"
  failures=$((failures + 1))
fi
rm -rf "$scratch_home"

err=$("$program" 2>&1)
rc=$?
if [[ $rc -ne 101 || "$err" != "running the application failed: "* ]]; then
  printf 'FAIL program without a window: exit %s, %s\n' "$rc" "$err"
  failures=$((failures + 1))
fi

exit $((failures > 0))
