#!/usr/bin/env bash
# A whole install on a fresh machine with the six steps, then a second install that stops at the
# already-installed line, an upgrade and an uninstall that keeps the user's data.
# Usage: install_flow_test.sh <source folder> <linux|macos>
SYSTEM=${2:-linux}
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"

new_home flow
if [ "$SYSTEM" = macos ]; then
  # The macOS steps run here with a uname that answers as macOS does.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\ncase "$1" in -m) echo arm64 ;; -r) echo 23.4.0 ;; *) echo Darwin ;; esac\n' >"$B/uname"
  chmod +x "$B/uname"
fi
# A start-up file like the ones distributions ship: non-interactive shells return at the top.
printf '%s\n' '# ~/.bashrc' 'case $- in *i*) ;; *) return ;; esac' 'alias ll="ls -l"' >"$H/.bashrc"

steps=(init 01_check_env 02_install_deps 03_install_tessoran 04_verify_status 05_prepare_runtime)
for step in "${steps[@]}"; do
  run_step "$SYSTEM" "$step" || fail "$step exited with $?: $(cat "$O/$step")"
done
[ -z "$(marker_lines "$O"/*)" ] || fail "a fresh install printed an already-installed line: $(marker_lines "$O"/*)"
expect_output "$O/init" "No Tessoran CLI found"
expect_output "$O/02_install_deps" "nothing to install"
expect_output "$O/05_prepare_runtime" "The Tessoran gateway is running on 127.0.0.1:18789."

grep -qxF -- "install -g --prefix $H/.npm-global --no-progress --color=false --no-fund --no-audit --loglevel=warn tessoran@latest" "$NPM_LOG" ||
  fail "npm was not asked for a plain global install into ~/.npm-global: $(cat "$NPM_LOG")"

# Found by a remote command: through the system folder, through ~/.bashrc (read by bash for an
# SSH command before its non-interactive return), and by a login shell through ~/.profile.
[ "$(readlink "$S/tessoran")" = "$H/.npm-global/bin/tessoran" ] || fail "no link in the system folder"
env -i HOME="$H" PATH="$S:/usr/bin:/bin" bash -c 'tessoran --version' >/dev/null 2>&1 ||
  fail "a non-login shell with the system PATH does not find tessoran"
env -i HOME="$H" PATH=/usr/bin:/bin SSH_CLIENT="127.0.0.1 50000 22" bash -c 'tessoran --version' \
  >/dev/null 2>&1 || fail "a non-login SSH bash without the system folder does not find tessoran"
env -i HOME="$H" PATH=/usr/bin:/bin bash -lc 'tessoran --version' >/dev/null 2>&1 ||
  fail "a login shell does not find tessoran"
[ "$(head -n 1 "$H/.bashrc")" = "# >>> tessoran cli path >>>" ] || fail "PATH lines are not at the top of ~/.bashrc"
grep -qF 'alias ll="ls -l"' "$H/.bashrc" || fail "the user's ~/.bashrc lost its content"

run_step "$SYSTEM" 03_install_tessoran || fail "installing again failed: $(cat "$O/03_install_tessoran")"
for file in .bashrc .profile; do
  [ "$(grep -c '>>> tessoran cli path >>>' "$H/$file")" = 1 ] || fail "$file holds the PATH lines more than once"
done

config="$H/.tessoran/tessoran.json"
expected='{
  "gateway": {
    "bind": "loopback",
    "mode": "local",
    "port": 18789
  }
}'
[ "$(cat "$config")" = "$expected" ] || fail "unexpected new configuration: $(cat "$config")"
[ "$(stat -c %a "$config")" = 600 ] || fail "the configuration file is not private"
[ "$(stat -c %a "$H/.tessoran")" = 700 ] || fail "the runtime folder is not private"

# A second install stops at its first step.
run_step "$SYSTEM" init || fail "init on an installed machine exited with $?"
expect_output "$O/init" "Tessoran is already installed on this system!"

run_step "$SYSTEM" upgrade_tessoran || fail "upgrade exited with $?: $(cat "$O/upgrade_tessoran")"
expect_output "$O/upgrade_tessoran" "Tessoran upgrade finished."
[ "$(grep -c "tessoran@latest" "$NPM_LOG")" = 3 ] || fail "the upgrade did not install the latest version: $(cat "$NPM_LOG")"

mkdir -p "$H/.tessoran/backups" "$H/.tessoran/workspace"
echo "archive" >"$H/.tessoran/backups/tessoran-backup-20260101.tar.gz"
echo "# me" >"$H/.tessoran/workspace/IDENTITY.md"
before=$(cd "$H/.tessoran" && find . -type f -exec sha256sum {} + | sort)
run_step "$SYSTEM" uninstall_tessoran || fail "uninstall exited with $?: $(cat "$O/uninstall_tessoran")"
after=$(cd "$H/.tessoran" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the uninstall changed ~/.tessoran"
expect_output "$O/uninstall_tessoran" "was kept"
for gone in "$H/.npm-global/bin/tessoran" "$H/.npm-global/lib/node_modules/tessoran" \
  "$H/.local/bin/tessoran" "$S/tessoran"; do
  { [ -e "$gone" ] || [ -L "$gone" ]; } && fail "$gone is still there after the uninstall"
done
env -i HOME="$H" PATH="$S:/usr/bin:/bin" SSH_CLIENT="127.0.0.1 50000 22" \
  bash -c 'command -v tessoran' >/dev/null 2>&1 && fail "tessoran is still found after the uninstall"

run_step "$SYSTEM" init || fail "init after the uninstall exited with $?"
[ -z "$(marker_lines "$O/init")" ] || fail "init still reports an installed CLI after the uninstall"
finish
