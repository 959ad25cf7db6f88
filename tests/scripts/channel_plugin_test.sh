#!/usr/bin/env bash
# The Weixin channel plugin install script with the runtime CLI double: a first install, a rerun
# that updates the plugin, a failing install, a runtime that never lists the plugin, a machine
# without the CLI; and no construct that the bash 3.2 and BSD tools of macOS lack.
# Usage: channel_plugin_test.sh <source folder> <linux|macos>
SYSTEM=${2:-linux}
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"

PLUGIN_SCRIPT="$ROOT/scripts/channel_plugins/$SYSTEM/install_weixin_channel.sh"
[ -f "$PLUGIN_SCRIPT" ] || fail "missing scripts/channel_plugins/$SYSTEM/install_weixin_channel.sh"

# run_plugin_script <output name> [VAR=value...]: runs the script as the application does (bash,
# nothing on standard input, a bare environment) and keeps its output. Returns its exit status.
run_plugin_script() {
  local name=$1
  shift
  env -i "${ENVIRONMENT[@]}" "$@" /bin/bash "$PLUGIN_SCRIPT" </dev/null >"$O/$name" 2>&1
}

# The double's argument lists, one per line, words joined by blanks.
calls() {
  python3 -c 'import json,sys
for line in open(sys.argv[1]): print(" ".join(json.loads(line)["argv"]))' "$H/.tessoran-double/calls.jsonl"
}

last_line() { sed -n '$p' "$1"; }

new_home first
ln -s "$CLI_SOURCE" "$B/tessoran"
run_plugin_script first || fail "a first install exited with $?: $(cat "$O/first")"
expect_output "$O/first" "Installed the Weixin channel plugin."
expect_output "$O/first" "The runtime lists the plugin: tessoran-weixin | loaded"
[ "$(last_line "$O/first")" = "The Weixin channel plugin is installed and loaded." ] ||
  fail "a first install ends with: $(last_line "$O/first")"
[ "$(calls | grep -v '^plugins list$')" = "plugins install @tencent-weixin/tessoran-weixin
plugins enable tessoran-weixin
gateway restart" ] || fail "a first install called: $(calls)"

run_plugin_script rerun || fail "a rerun exited with $?: $(cat "$O/rerun")"
expect_output "$O/rerun" "installed already; updating it"
calls | grep -qxF "plugins update tessoran-weixin" || fail "a rerun did not update: $(calls)"
[ "$(calls | sed -n '$p')" = "plugins list" ] || fail "a rerun ended with: $(calls | sed -n '$p')"

new_home failing
ln -s "$CLI_SOURCE" "$B/tessoran"
mkdir -p "$H/.tessoran-double"
printf '%s\n' '{"rules": [{"argv": ["plugins", "install", "*"], "exit": 1,' \
  '"stderr": "npm ERR! 404 Not Found: @tencent-weixin/tessoran-weixin\n"}]}' \
  >"$H/.tessoran-double/scenario.json"
if run_plugin_script failing; then
  fail "a failing install exited with 0"
fi
expect_output "$O/failing" "npm ERR! 404 Not Found"
[ "$(last_line "$O/failing")" = "Error: tessoran plugins install failed (exit code 1)." ] ||
  fail "a failing install ends with: $(last_line "$O/failing")"
calls | grep -q "^plugins enable" && fail "a failing install still enabled the plugin"

new_home unlisted
ln -s "$CLI_SOURCE" "$B/tessoran"
mkdir -p "$H/.tessoran-double"
printf '%s\n' '{"rules": [{"argv": ["plugins", "list"], "stdout": "matrix | loaded\n"}]}' \
  >"$H/.tessoran-double/scenario.json"
started=$SECONDS
if run_plugin_script unlisted TESSORAN_PLUGIN_WAIT_SECONDS=3; then
  fail "an install that the runtime never lists exited with 0"
fi
[ $((SECONDS - started)) -lt 30 ] || fail "the bounded wait took $((SECONDS - started))s"
[ "$(last_line "$O/unlisted")" = "Error: the runtime did not list the tessoran-weixin plugin as loaded within 3s." ] ||
  fail "an unlisted plugin ends with: $(last_line "$O/unlisted")"

new_home no-cli
if run_plugin_script no-cli; then
  fail "a machine without the CLI exited with 0"
fi
expect_output "$O/no-cli" "Error: the tessoran command was not found"

# Remote hosts run the linux script under whatever bash they have, macOS's 3.2 included.
for construct in 'mapfile' 'readarray' '\$\{[A-Za-z_]*,,' '\$\{[A-Za-z_]*\^\^' 'declare -A' \
  '&>>' '\|&' 'coproc' 'grep -P' 'sed -r' 'sed -i' 'readlink -f' "s/\\\\r"; do
  if grep -nE -- "$construct" "$PLUGIN_SCRIPT" >"$T/found"; then
    fail "the script uses '$construct', which bash 3.2 or macOS lacks: $(cat "$T/found")"
  fi
done
finish
