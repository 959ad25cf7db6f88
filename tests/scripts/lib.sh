#!/usr/bin/env bash
# Helpers shared by the step-script tests. Every test works in its own temporary folder with its
# own HOME; the scripts run with a bare environment, as they would over SSH.
set -u

ROOT=${1:?usage: <test> <source folder>}
SCRIPTS="$ROOT/scripts/install"
HERE="$ROOT/tests/scripts"

T=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
trap '[ -n "${KEEP_TEST_DIR:-}" ] || rm -rf "$T"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The runtime CLI that the fake npm installs: the CLI double when the tree has it.
if [ -x "$ROOT/tests/fixtures/tessoran" ]; then
  CLI_SOURCE="$ROOT/tests/fixtures/tessoran"
else
  CLI_SOURCE="$HERE/stand-in-tessoran"
fi

# new_home <name>: a fresh machine for one scenario: $H is its HOME, $B its folder of extra
# programs (the fake npm), $S the stand-in for the system's /usr/local/bin, $O its output folder.
new_home() {
  local base="$T/$1"
  H="$base/home"
  B="$base/bin"
  S="$base/sysbin"
  O="$base/out"
  STAGE="$base/stage"
  mkdir -p "$H" "$B" "$S" "$O" "$STAGE" "$base/tmp"
  ln -s "$ROOT/tests/fixtures/fake-npm/npm" "$B/npm"
  NPM_LOG="$base/npm.log"
  : >"$NPM_LOG"
  ENVIRONMENT=(HOME="$H" PATH="$B:/usr/bin:/bin" SHELL=/bin/bash USER="$(id -un)"
    LOGNAME="$(id -un)" TMPDIR="$base/tmp" TESSORAN_SYSTEM_BIN_DIR="$S"
    TESSORAN_SKIP_SYSTEM_PACKAGES=1 TESSORAN_GATEWAY_WAIT_SECONDS=10
    FAKE_NPM_CLI_SOURCE="$CLI_SOURCE" FAKE_NPM_LOG="$NPM_LOG")
}

# run_step <system> <script name> [VAR=value...]: stages the script the way a remote run does
# (its own folder as the working folder, run by /bin/bash, nothing on standard input) and keeps
# its output in $O/<name>. Returns the script's exit status.
run_step() {
  local system=$1 name=$2
  shift 2
  cp "$SCRIPTS/$system/$name.sh" "$STAGE/$name.sh"
  (cd "$STAGE" && env -i "${ENVIRONMENT[@]}" "$@" /bin/bash "$STAGE/$name.sh" </dev/null \
    >"$O/$name" 2>&1)
}

# The installer's rule for the already-installed line.
marker_lines() {
  awk '/TESSORAN_ALREADY_INSTALLED/ || /Tessoran is already installed on this system!/ ||
       (tolower($0) ~ /tessoran/ && tolower($0) ~ /already installed/)' "$@"
}

expect_output() {
  local file=$1 text=$2
  grep -qF -- "$text" "$file" || fail "$(basename "$file"): no line with '$text'; it ends with:
$(tail -n 30 "$file")"
}
