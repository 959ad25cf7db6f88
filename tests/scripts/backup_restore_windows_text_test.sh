#!/usr/bin/env bash
# The PowerShell backup and restore scripts cannot run here, so their text is checked for the
# contract the application relies on: Windows' tar.exe with the manifest as the first member and
# "--" before member names, the archive written under a hidden name and renamed when complete, the
# marker line, the manifest's end line, the restore's refusals, and no prompts.
# Usage: backup_restore_windows_text_test.sh <source folder>
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
W="$ROOT/scripts/backup_restore/windows"
B="$W/backup_tessoran.ps1"
R="$W/restore_tessoran.ps1"

for file in "$B" "$R"; do
  name=$(basename "$file")
  [ -f "$file" ] || { fail "missing $name"; continue; }
  grep -q $'\r' "$file" && fail "$name holds a carriage return"
  # shellcheck disable=SC2016
  grep -qiE 'Read-Host|\bpause\b|ReadKey|Get-Credential' "$file" && fail "$name can wait for an answer"
  grep -qxF "\$ErrorActionPreference = 'Stop'" "$file" || fail "$name does not stop at the first error"
  grep -qxF "\$ProgressPreference = 'SilentlyContinue'" "$file" || fail "$name may draw progress bars"
  balance=$(tr -cd '{}()' <"$file" | awk '{ n = split($0, c, ""); for (i = 1; i <= n; i++) { d[c[i]]++ } }
    END { print (d["{"] == d["}"] && d["("] == d[")"]) ? "ok" : "unbalanced" }')
  [ "$balance" = ok ] || fail "$name has unbalanced brackets"
  expect_output "$file" "System32\\tar.exe"
done

expect_output "$B" "\$tarArgs = @('-czf', \$partial, '-C', \$work, \"\$name/manifest.tsv\") + \$members.ToArray()"
expect_output "$B" "\$partial = Join-Path \$backupDir \".\$name.partial\""
expect_output "$B" "Move-Item -LiteralPath \$partial -Destination \$archive"
expect_output "$B" "Say \"BACKUP_FILE=\`\"\$archive\`\"\""
expect_output "$B" "[void]\$manifest.Append(\"SCHEMA\`tend\`n\")"
expect_output "$B" "Fail 'nothing to back up: none of the listed paths exists'"
expect_output "$B" "New-Item -ItemType Junction"
# Junctions are removed as links before the work folder goes, so nothing they lead to is touched.
expect_output "$W/../parts/ps1/common.ps1" "[System.IO.Directory]::Delete(\$link, \$false)"

expect_output "$R" "\$tarArgs = @('-xzf', \$archive, '-C', \$work, '--') + \$members.ToArray()"
for refusal in "refusing to restore to a relative path" "refusing to restore over a drive's root" \
  "refusing to restore to a path holding '..'" "refusing to restore over the profile folder itself" \
  "refusing an absolute path in the archive" "refusing a path in the archive holding '..'"; do
  expect_output "$R" "$refusal"
done
# Every row is checked before tar.exe runs.
awk '/Test-Member \$member/ { checked = NR } /& \$tar @tarArgs/ { ran = NR } END { exit !(checked && ran && checked < ran) }' "$R" ||
  fail "restore_tessoran.ps1 unpacks before it has checked every row"
# Folders are merged, never mirrored (a mirror would delete what the archive lacks).
grep -q 'robocopy.*/MIR\|robocopy.*/PURGE' "$R" && fail "restore_tessoran.ps1 deletes files the archive lacks"
finish
