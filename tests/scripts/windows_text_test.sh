#!/usr/bin/env bash
# The PowerShell step scripts cannot run here, so their text is checked for what the installer and
# the user rely on: the already-installed line, no prompts or progress bars, the package name as a
# variable at the top, non-interactive package managers, heartbeats around long work, data kept on
# uninstall, balanced brackets, and the same configuration tidy-up as the shell scripts.
# Usage: windows_text_test.sh <source folder>
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"

W="$SCRIPTS/windows"

P="$ROOT/scripts/channel_plugins/windows/install_weixin_channel.ps1"
for file in "$W"/*.ps1 "$P"; do
  name=$(basename "$file")
  # shellcheck disable=SC2016
  grep -qiE 'Read-Host|\bpause\b|ReadKey|ReadLine\(\)|-Confirm:\$true|Get-Credential' "$file" &&
    fail "$name can wait for an answer"
  grep -qxF "\$ProgressPreference = 'SilentlyContinue'" "$file" || fail "$name may draw progress bars"
  grep -qxF "\$env:NO_COLOR = '1'" "$file" || fail "$name does not turn colours off"
  grep -q $'\r' "$file" && fail "$name holds a carriage return"
  # Brackets balance outside the embedded JavaScript (a cheap stand-in for a parser).
  balance=$(awk '/^\$normalizeJs = @'"'"'$/ { skip = 1; next } /^'"'"'@$/ { skip = 0; next } !skip' "$file" |
    tr -cd '{}()' | awk '{ n = split($0, c, ""); for (i = 1; i <= n; i++) { d[c[i]]++ } }
      END { print (d["{"] == d["}"] && d["("] == d[")"]) ? "ok" : "unbalanced" }')
  [ "$balance" = ok ] || fail "$name has unbalanced brackets"
  # npm always runs without progress output or colours.
  grep -E '(install|uninstall) -g' "$file" | grep -vq -- '--no-progress --color=false' &&
    fail "$name runs npm with progress output or colours"
done

# The already-installed line, exactly once, and only after the CLI answered --version.
[ "$(grep -c "Say 'Tessoran is already installed on this system!'" "$W/init.ps1")" = 1 ] ||
  fail "init.ps1 does not print the already-installed line once"
awk '/--version/ { seen = 1 } /already installed on this system/ { exit !seen }' "$W/init.ps1" ||
  fail "init.ps1 prints the already-installed line before running the CLI"

# The package name is the first statement of every script that installs or removes it, and the
# environment can override it.
for name in 03_install_tessoran upgrade_tessoran uninstall_tessoran; do
  first=$(grep -vE '^\s*(#|$)' "$W/$name.ps1" | head -n 1)
  [ "$first" = "\$TessoranNpmPackage = if (\$env:TESSORAN_NPM_PACKAGE) { \$env:TESSORAN_NPM_PACKAGE } else { 'tessoran' }" ] ||
    fail "$name.ps1 does not start with the package name: $first"
done

# Package managers never ask, and long work has a heartbeat.
expect_output "$W/02_install_deps.ps1" "--silent --accept-source-agreements --accept-package-agreements --disable-interactivity"
expect_output "$W/02_install_deps.ps1" "choco install nodejs-lts -y --no-progress"
expect_output "$W/02_install_deps.ps1" "Invoke-Relayed 'winget install' \$winget"
expect_output "$W/03_install_tessoran.ps1" "Invoke-Relayed 'npm install'"
expect_output "$W/upgrade_tessoran.ps1" "Invoke-Relayed 'npm install'"
expect_output "$W/02_install_deps.ps1" "TESSORAN_SKIP_SYSTEM_PACKAGES"

# Uninstall removes the CLI and the log-on entry, never the runtime folder.
grep -E 'Remove-Item' "$W/uninstall_tessoran.ps1" | grep -qiE 'configDir|\.tessoran' &&
  fail "uninstall_tessoran.ps1 removes the runtime folder"
expect_output "$W/uninstall_tessoran.ps1" "Tessoran Gateway.cmd"

# The launcher and its log-on entry have the content the application itself writes.
expect_output "$W/05_prepare_runtime.ps1" "\$launcherText = 'CreateObject(\"Wscript.Shell\").Run \"cmd.exe /d /c \"\"\"' + \$gatewayCmd.Replace('\"', '\"\"') + '\"\"\", 0, False'"
expect_output "$W/05_prepare_runtime.ps1" "\$entryText = \"@echo off\`r\`nwscript.exe //B \`\"\$launcher\`\"\`r\`n\""

# The Weixin plugin script: what it installs first (the environment may override it), the CLI's
# commands in their order, a bounded wait for the listing, and a failure as its last word.
first=$(grep -vE '^\s*(#|$)' "$P" | head -n 1)
[ "$first" = "\$PluginSpec = if (\$env:TESSORAN_WEIXIN_PLUGIN_SPEC) { \$env:TESSORAN_WEIXIN_PLUGIN_SPEC } else { '@tencent-weixin/tessoran-weixin' }" ] ||
  fail "install_weixin_channel.ps1 does not start with the plugin spec: $first"
awk 'BEGIN { split("plugins install|plugins update|plugins enable|gateway restart|gateway start|plugins list", want, "|"); n = 1 }
  /^[[:space:]]*#/ { next } n <= 6 && index($0, want[n]) { n++ } END { exit n <= 6 }' "$P" ||
  fail "install_weixin_channel.ps1 does not run install, update, enable, restart, start and list in order"
expect_output "$P" "if (\$clock.Elapsed.TotalSeconds -ge \$WaitSeconds) { break }"
expect_output "$P" "-match '(?i)already (exists|installed)|is already present'"
[ "$(grep -vE '^\s*$' "$P" | tail -n 1 | cut -c1-5)" = "Fail " ] ||
  fail "install_weixin_channel.ps1 does not end in a failure after the wait"

# The configuration tidy-up is the one the shell scripts run (and the install tests exercise).
ps_js=$(awk '/^\$normalizeJs = @'"'"'$/ { on = 1; next } /^'"'"'@$/ { on = 0 } on' "$W/05_prepare_runtime.ps1")
for system in linux macos; do
  sh_js=$(awk '/^  cat <<'"'"'JS'"'"'$/ { on = 1; next } /^JS$/ { on = 0 } on' "$SCRIPTS/$system/05_prepare_runtime.sh")
  { [ -n "$sh_js" ] && [ "$ps_js" = "$sh_js" ]; } || fail "the configuration tidy-up of windows and $system differ"
done
finish
