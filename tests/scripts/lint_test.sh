#!/usr/bin/env bash
# Every shell script of the step-script set, and the tool that assembles them, is clean for bash -n
# and shellcheck, holds no carriage return (a remote bash would read "\r" as part of each command),
# and is executable; every system has the same full set of scripts under the names the application
# looks for.
# Usage: lint_test.sh <source folder>
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
shopt -s nullglob

names=(init 01_check_env 02_install_deps 03_install_tessoran 04_verify_status 05_prepare_runtime
  upgrade_tessoran uninstall_tessoran)
for system in linux macos windows; do
  extension="sh"
  [ "$system" = windows ] && extension=ps1
  for name in "${names[@]}"; do
    [ -f "$SCRIPTS/$system/$name.$extension" ] || fail "missing $system/$name.$extension"
  done
  for file in "$SCRIPTS/$system"/*; do
    base=$(basename "$file")
    if [[ " ${names[*]} " != *" ${base%.*} "* ]] || [ "${base##*.}" != "$extension" ]; then
      fail "unexpected file $system/$base"
    fi
  done
done

# The channel plugin install scripts: one per system under the name the application looks for.
PLUGINS="$ROOT/scripts/channel_plugins"
for system in linux macos windows; do
  extension="sh"
  [ "$system" = windows ] && extension=ps1
  [ -f "$PLUGINS/$system/install_weixin_channel.$extension" ] ||
    fail "missing channel_plugins/$system/install_weixin_channel.$extension"
  for file in "$PLUGINS/$system"/*; do
    [ "$(basename "$file")" = "install_weixin_channel.$extension" ] ||
      fail "unexpected file channel_plugins/$system/$(basename "$file")"
  done
done

shell_files=("$SCRIPTS"/linux/*.sh "$SCRIPTS"/macos/*.sh "$PLUGINS"/linux/*.sh "$PLUGINS"/macos/*.sh
  "$ROOT/tests/fixtures/fake-npm/npm"
  "$HERE"/*.sh "$ROOT/tools/assemble-scripts")
[ -f "$HERE/stand-in-tessoran" ] && shell_files+=("$HERE/stand-in-tessoran")
for file in "${shell_files[@]}"; do
  bash -n "$file" || fail "bash -n rejects $file"
  grep -q $'\r' "$file" && fail "$file holds a carriage return"
  [ -x "$file" ] || [ "$file" = "$HERE/lib.sh" ] || fail "$file is not executable"
done
(cd "$ROOT" && shellcheck -x -P "$ROOT" "${shell_files[@]}") || fail "shellcheck found problems"
finish
