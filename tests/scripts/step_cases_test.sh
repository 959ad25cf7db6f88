#!/usr/bin/env bash
# The steps' answers to what goes wrong: npm failing or slow, a bad package name, an old Node.js
# with system packages forbidden, a CLI that does not run, configurations to tidy or to leave
# alone, and a gateway that never answers.
# Usage: step_cases_test.sh <source folder> <linux|macos>
SYSTEM=${2:-linux}
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"

macos_uname() {
  # shellcheck disable=SC2016
  [ "$SYSTEM" = macos ] &&
    printf '#!/bin/sh\ncase "$1" in -m) echo arm64 ;; *) echo Darwin ;; esac\n' >"$B/uname" &&
    chmod +x "$B/uname"
}

# Installs the CLI straight into the prefix, as the install step leaves it.
put_cli() {
  mkdir -p "$H/.npm-global/bin"
  cp "$1" "$H/.npm-global/bin/tessoran"
  chmod +x "$H/.npm-global/bin/tessoran"
}

# npm fails: the step fails with npm's status and links nothing.
new_home npm-fails
macos_uname
run_step "$SYSTEM" 03_install_tessoran FAKE_NPM_FAIL=1 && fail "the install step succeeded although npm failed"
expect_output "$O/03_install_tessoran" "npm error 404"
expect_output "$O/03_install_tessoran" "Error: npm could not install tessoran@latest (exit code 1)."
[ -e "$H/.local/bin/tessoran" ] && fail "a link was made although npm failed"

# The package name and version come from the environment and reach npm only when well formed.
for bad in "TESSORAN_NPM_PACKAGE=--registry=http://127.0.0.1:9/" "TESSORAN_NPM_PACKAGE=a;b" \
  "TESSORAN_NPM_VERSION=1.0 --force"; do
  new_home "bad-name-$RANDOM"
  macos_uname
  run_step "$SYSTEM" 03_install_tessoran "$bad" && fail "$bad was accepted"
  expect_output "$O/03_install_tessoran" "is not a valid npm"
  [ -s "$NPM_LOG" ] && fail "npm ran for $bad: $(cat "$NPM_LOG")"
done

# Another package and version, chosen through the environment.
new_home other-package
macos_uname
run_step "$SYSTEM" 03_install_tessoran TESSORAN_NPM_PACKAGE=@acme/tessoran-cli TESSORAN_NPM_VERSION=2.1.0 ||
  fail "installing a scoped package failed: $(cat "$O/03_install_tessoran")"
grep -q " @acme/tessoran-cli@2.1.0$" "$NPM_LOG" || fail "npm was not asked for the chosen package: $(cat "$NPM_LOG")"

# A slow npm: a line at every heartbeat while it works.
new_home slow-npm
macos_uname
run_step "$SYSTEM" 03_install_tessoran FAKE_NPM_DELAY=3 TESSORAN_HEARTBEAT_SECONDS=1 ||
  fail "the slow install failed: $(cat "$O/03_install_tessoran")"
expect_output "$O/03_install_tessoran" "npm install is still running (1s elapsed)."
expect_output "$O/03_install_tessoran" "npm install is still running (2s elapsed)."

# Node.js too old and system packages forbidden: a clear failure, no package manager run.
new_home old-node
macos_uname
printf '#!/bin/sh\necho v16.20.0\n' >"$B/node"
chmod +x "$B/node"
run_step "$SYSTEM" 01_check_env || fail "the environment check failed on an old Node.js: $(cat "$O/01_check_env")"
expect_output "$O/01_check_env" "Node.js v16.20.0 is older than version 20"
run_step "$SYSTEM" 02_install_deps && fail "the dependency step succeeded with Node.js 16"
expect_output "$O/02_install_deps" "installing system packages is turned off"

# A CLI that does not run is no installation.
new_home broken-cli
macos_uname
put_cli /bin/false
run_step "$SYSTEM" init || fail "init failed on a broken CLI"
[ -z "$(marker_lines "$O/init")" ] || fail "a broken CLI was reported as installed"
expect_output "$O/init" "does not run (exit code 1)"

# An existing configuration: onboarding keys go, the gateway is forced local, the user's own
# choices stay, and the old file is kept as a backup.
new_home config-tidy
macos_uname
put_cli "$CLI_SOURCE"
mkdir -p "$H/.tessoran"
original='{"accept_tos": true, "agents": {"list": [{"id": "main"}]}, "gateway": {"mode": "remote", "bind": "lan", "port": "9000"}, "skip_onboarding": true}'
printf '%s\n' "$original" >"$H/.tessoran/tessoran.json"
run_step "$SYSTEM" 05_prepare_runtime || fail "preparation failed: $(cat "$O/05_prepare_runtime")"
expected='{
  "agents": {
    "list": [
      {
        "id": "main"
      }
    ]
  },
  "gateway": {
    "bind": "lan",
    "mode": "local",
    "port": "9000"
  }
}'
[ "$(cat "$H/.tessoran/tessoran.json")" = "$expected" ] || fail "unexpected tidied configuration: $(cat "$H/.tessoran/tessoran.json")"
backups=("$H"/.tessoran/tessoran.backup-*.json)
{ [ -f "${backups[0]}" ] && [ "$(cat "${backups[0]}")" = "$original" ]; } || fail "the previous configuration was not kept as a backup"

# A configuration already in order, or written with comments, is not touched.
new_home config-kept
macos_uname
put_cli "$CLI_SOURCE"
mkdir -p "$H/.tessoran"
for text in '{"gateway":{"mode":"local","bind":"loopback","port":18789}}' \
  '{ // mine
  gateway: { mode: "local" }, }'; do
  printf '%s\n' "$text" >"$H/.tessoran/tessoran.json"
  run_step "$SYSTEM" 05_prepare_runtime || fail "preparation failed: $(cat "$O/05_prepare_runtime")"
  [ "$(cat "$H/.tessoran/tessoran.json")" = "$text" ] || fail "the configuration was rewritten: $text"
done
expect_output "$O/05_prepare_runtime" "is not plain JSON"
ls "$H"/.tessoran/tessoran.backup-* >/dev/null 2>&1 && fail "a backup was made without a change"

# A slow gateway start gets heartbeat lines, and the gateway process it leaves behind does not
# keep the step's output open: a reader of that output sees its end when the step ends.
new_home slow-gateway
macos_uname
cat >"$T/slow-gateway-cli" <<'CLI'
#!/bin/sh
case "$*" in
  --version) echo "tessoran 9.9.9" ;;
  "gateway restart") sleep 3; sleep 120 & echo $! >"$HOME/gateway.pid"; echo "Gateway started." ;;
  "gateway status") echo "Runtime: running" ;;
esac
CLI
put_cli "$T/slow-gateway-cli"
cp "$SCRIPTS/$SYSTEM/05_prepare_runtime.sh" "$STAGE/"
(cd "$STAGE" && timeout 60 env -i "${ENVIRONMENT[@]}" TESSORAN_HEARTBEAT_SECONDS=1 \
  /bin/bash 05_prepare_runtime.sh </dev/null 2>&1 | timeout 30 cat >"$O/05_prepare_runtime") ||
  fail "the output of the preparation stayed open after it ended"
kill "$(cat "$H/gateway.pid")" 2>/dev/null
expect_output "$O/05_prepare_runtime" "tessoran gateway restart is still running (1s elapsed)."
expect_output "$O/05_prepare_runtime" "The Tessoran gateway is running"

# A gateway that never answers fails the step after the bounded wait.
new_home gateway-down
macos_uname
cat >"$T/gateway-down-cli" <<'CLI'
#!/bin/sh
case "$*" in
  --version) echo "tessoran 9.9.9" ;;
  "gateway status") echo "Runtime: stopped" ;;
  "gateway restart" | "gateway start") echo "start blocked: port in use" >&2; exit 1 ;;
esac
CLI
put_cli "$T/gateway-down-cli"
mkdir -p "$H/.tessoran"
printf '{"gateway":{"mode":"local","bind":"loopback","port":9}}\n' >"$H/.tessoran/tessoran.json"
run_step "$SYSTEM" 05_prepare_runtime TESSORAN_GATEWAY_WAIT_SECONDS=2 &&
  fail "preparation succeeded although the gateway never answered"
expect_output "$O/05_prepare_runtime" "did not become reachable on 127.0.0.1:9 within 2s"
expect_output "$O/05_prepare_runtime" "Runtime: stopped"

finish
