#!/usr/bin/env bash
# The backup and restore scripts run for real under one POSIX shell (dash or bash), as the
# application runs them: a round trip of every component in a home folder whose name holds a
# blank, failures that leave no work folder and no partial archive behind, and a restore that
# refuses hostile manifest rows before it touches anything.
# Usage: backup_restore_test.sh <source folder> <shell>
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
SHELL_UNDER_TEST=${2:?usage: backup_restore_test.sh <source folder> <shell>}
BR="$ROOT/scripts/backup_restore/linux"
TAB=$(printf '\t')

# A home folder with a blank in its name, holding something of every component, and a second
# workspace outside the state folder (also with a blank).
H="$T/my home"
ST="$H/.tessoran"
WS2="$T/other work"
mkdir -p "$ST/skills/weather" "$ST/agents/main/sessions" "$ST/agents/second one/sessions" \
  "$ST/agents/main/agent" "$ST/credentials" "$ST/workspace/notes" "$WS2/deep/er" "$T/tmp" \
  "$T/backups" "$T/support"
echo '{"agents":{"defaults":{"workspace":"~/.tessoran/workspace"}}}' >"$ST/tessoran.json"
echo 'API_KEY=abc' >"$ST/.env"
echo '# weather' >"$ST/skills/weather/SKILL.md"
echo '{"turn":1}' >"$ST/agents/main/sessions/s1.jsonl"
echo '{"turn":2}' >"$ST/agents/second one/sessions/s2.jsonl"
echo 'token' >"$ST/agents/main/agent/auth.json"
echo 'secret' >"$ST/credentials/github.json"
echo 'first' >"$ST/workspace/notes/today.md"
echo 'deep' >"$WS2/deep/er/file with blanks.txt"
ln -s "notes/today.md" "$ST/workspace/link-to-today"

components_all() { printf '%s\n' config skills workspace sessions credentials >"$T/support/components.txt"; }
assets_all() {
  printf '%s\n' \
    "config${TAB}file${TAB}$ST/tessoran.json" \
    "config${TAB}file${TAB}$ST/.env" \
    "skills${TAB}dir${TAB}$ST/skills" \
    "workspace${TAB}dir${TAB}$ST/workspace" \
    "workspace${TAB}dir${TAB}$WS2" \
    "sessions${TAB}glob${TAB}$ST/agents/*/sessions" \
    "credentials${TAB}dir${TAB}$ST/credentials" \
    "credentials${TAB}glob${TAB}$ST/agents/*/agent" \
    "config${TAB}file${TAB}relative/path.json" \
    "skills${TAB}dir${TAB}$ST/not-there" >"$T/support/assets.tsv"
}

# backup: runs the backup script as the application does; output in $T/backup.out/.err.
backup() {
  env -i HOME="$H" PATH="${TEST_PATH:-/usr/bin:/bin}" TMPDIR="$T/tmp" BACKUP_DIR="$T/backups" \
    TESSORAN_BACKUP_COMPONENTS_FILE="$T/support/components.txt" \
    TESSORAN_BACKUP_ASSETS_FILE="$T/support/assets.tsv" \
    "$SHELL_UNDER_TEST" "$BR/backup_tessoran.sh" </dev/null >"$T/backup.out" 2>"$T/backup.err"
}

# restore <archive>: runs the restore script with the support files in $T/support.
restore() {
  env -i HOME="$H" PATH=/usr/bin:/bin TMPDIR="$T/tmp" \
    TESSORAN_BACKUP_COMPONENTS_FILE="$T/support/components.txt" \
    TESSORAN_BACKUP_ASSETS_FILE="$T/support/restore.tsv" \
    "$SHELL_UNDER_TEST" "$BR/restore_tessoran.sh" "$1" </dev/null >"$T/restore.out" 2>"$T/restore.err"
}

# The restore's assets file from an archive's manifest, for the components given.
restore_rows_of() {
  local archive=$1 member
  shift
  member=$(tar -tzf "$archive" | head -n 1)
  tar -xOf "$archive" -- "$member" | awk -F'\t' -v chosen=" $* " \
    '$1 == "ASSET" && index(chosen, " " $2 " ") { print $2 "\t" $3 "\t" $4 "\t" $5 }' \
    >"$T/support/restore.tsv"
}

no_leftovers() {
  [ -z "$(ls -A "$T/tmp")" ] || fail "$1: the temporary folder still holds $(ls -A "$T/tmp")"
  [ -z "$(find "$T/backups" -name '.*' -o -name '*.partial')" ] || fail "$1: a partial archive was left"
}

# --- Backup of every component ---------------------------------------------------------------
components_all
assets_all
backup || fail "backup failed: $(cat "$T/backup.err")"
archives=("$T"/backups/*.tar.gz)
if [ "${#archives[@]}" != 1 ] || [ ! -f "${archives[0]}" ]; then
  fail "expected one archive, found: ${archives[*]}"
fi
A=${archives[0]}
name=$(basename "$A")
[[ "$name" =~ ^tessoran-backup-[0-9]{8}T[0-9]{6}Z-[0-9]+\.tar\.gz$ ]] || fail "unexpected archive name $name"
[ "$(stat -c %a "$A")" = 600 ] || fail "the archive is not private: $(stat -c %a "$A")"
[ "$(tail -n 1 "$T/backup.out")" = "BACKUP_FILE=\"$A\"" ] ||
  fail "the marker line is not the archive's path: $(tail -n 1 "$T/backup.out")"
grep -q "skipped relative/path.json: not an absolute path" "$T/backup.err" || fail "no note for the relative path"
grep -q "skipped $ST/not-there: it does not exist" "$T/backup.err" || fail "no note for the missing path"
no_leftovers "backup"

first=$(tar -tzf "$A" | head -n 1)
[ "$first" = "${name%.tar.gz}/manifest.tsv" ] || fail "the first member is $first, not the manifest"
tar -xOf "$A" -- "$first" >"$T/manifest.tsv"
[ "$(head -n 1 "$T/manifest.tsv")" = "SCHEMA${TAB}tessoran-backup${TAB}1" ] || fail "no SCHEMA line first"
[ "$(tail -n 1 "$T/manifest.tsv")" = "SCHEMA${TAB}end" ] || fail "the manifest does not end with its end line"
[ "$(grep '^COMPONENT' "$T/manifest.tsv" | cut -f 2 | tr '\n' ' ')" = "config skills workspace sessions credentials " ] ||
  fail "COMPONENT lines: $(grep '^COMPONENT' "$T/manifest.tsv")"
awk -F'\t' '$1 == "ASSET" && (NF != 5 || $5 == "") { bad = 1 } END { exit bad }' "$T/manifest.tsv" ||
  fail "an ASSET line does not have five non-empty fields"
# Both agents' sessions were found through the pattern, the blank in "second one" included.
grep -qF "ASSET${TAB}sessions${TAB}dir${TAB}$ST/agents/second one/sessions${TAB}" "$T/manifest.tsv" ||
  fail "the sessions pattern missed the agent with a blank"
[ "$(grep -c "^ASSET${TAB}" "$T/manifest.tsv")" = 9 ] || fail "expected 9 ASSET lines: $(cat "$T/manifest.tsv")"
# Every member the manifest names is in the archive.
while IFS="$TAB" read -r kind _ _ _ member; do
  [ "$kind" = ASSET ] || continue
  tar -tzf "$A" | grep -qxF -e "$member" -e "$member/" || fail "the archive lacks $member"
done <"$T/manifest.tsv"

# --- Restore of everything after changes -------------------------------------------------------
echo '{"changed":true}' >"$ST/tessoran.json"
rm "$ST/.env"
echo 'changed' >"$ST/workspace/notes/today.md"
echo 'kept' >"$ST/workspace/notes/new-since-backup.md"
rm -r "$ST/skills/weather"
rm "$WS2/deep/er/file with blanks.txt"
rm "$ST/agents/second one/sessions/s2.jsonl"
restore_rows_of "$A" config skills workspace sessions credentials
restore "$A" || fail "restore failed: $(cat "$T/restore.err")"
[ "$(cat "$ST/tessoran.json")" = '{"agents":{"defaults":{"workspace":"~/.tessoran/workspace"}}}' ] ||
  fail "tessoran.json was not put back"
[ "$(cat "$ST/.env")" = 'API_KEY=abc' ] || fail ".env was not put back"
[ "$(cat "$ST/workspace/notes/today.md")" = first ] || fail "the workspace file was not put back"
[ "$(cat "$ST/workspace/notes/new-since-backup.md")" = kept ] || fail "the restore deleted a newer file"
[ "$(readlink "$ST/workspace/link-to-today")" = notes/today.md ] || fail "the link was not kept as a link"
[ -f "$ST/skills/weather/SKILL.md" ] || fail "the skill was not put back"
[ "$(cat "$WS2/deep/er/file with blanks.txt")" = deep ] || fail "the second workspace was not put back"
[ "$(cat "$ST/agents/second one/sessions/s2.jsonl")" = '{"turn":2}' ] || fail "the session was not put back"
[ -z "$(ls -A "$T/tmp")" ] || fail "the restore left $(ls -A "$T/tmp")"

# --- Restore of one component leaves the others alone -------------------------------------------
echo 'changed again' >"$ST/workspace/notes/today.md"
echo '{"changed":true}' >"$ST/tessoran.json"
printf 'config\n' >"$T/support/components.txt"
restore_rows_of "$A" config
restore "$A" || fail "config restore failed: $(cat "$T/restore.err")"
[ "$(cat "$ST/workspace/notes/today.md")" = 'changed again' ] || fail "a config restore changed the workspace"
grep -q workspace "$ST/tessoran.json" || fail "the config restore did not put tessoran.json back"

# The archive named as the application names a host-folder archive: "$HOME/" unexpanded.
mkdir -p "$H/.tessoran/backups"
cp "$A" "$H/.tessoran/backups/$name"
echo '{"changed":true}' >"$ST/tessoran.json"
# shellcheck disable=SC2016
restore "\$HOME/.tessoran/backups/$name" || fail "a \$HOME/ archive path was not restored: $(cat "$T/restore.err")"
grep -q workspace "$ST/tessoran.json" || fail "the \$HOME/ restore did not put tessoran.json back"

# --- Hostile rows are refused before anything is touched ------------------------------------------
components_all
echo 'canary' >"$ST/credentials/github.json"
good="credentials${TAB}dir${TAB}$ST/credentials${TAB}${name%.tar.gz}/data$ST/credentials"
while IFS='|' read -r label row expected; do
  printf '%s\n%s\n' "$row" "$good" >"$T/support/restore.tsv"
  if restore "$A"; then
    fail "hostile row ($label) was accepted"
  else
    grep -qF "$expected" "$T/restore.err" || fail "hostile row ($label): unexpected message $(cat "$T/restore.err")"
  fi
  [ "$(cat "$ST/credentials/github.json")" = canary ] || fail "hostile row ($label): a file was changed"
  [ -z "$(ls -A "$T/tmp")" ] || fail "hostile row ($label): $(ls -A "$T/tmp") was left"
done <<EOF
relative target|config${TAB}file${TAB}relative/x${TAB}top/x|refusing to restore to a relative path
root target|skills${TAB}dir${TAB}/${TAB}top/x|refusing to restore over the root folder
root target with slashes|skills${TAB}dir${TAB}//${TAB}top/x|refusing to restore over the root folder
home target|workspace${TAB}dir${TAB}$H/${TAB}top/x|refusing to restore over the home folder itself
dot-dot target|config${TAB}file${TAB}$ST/../../etc/passwd${TAB}top/x|refusing to restore to a path holding '..'
absolute member|config${TAB}file${TAB}$ST/a.json${TAB}/etc/passwd|refusing an absolute path in the archive
dot-dot member|config${TAB}file${TAB}$ST/a.json${TAB}top/../../x|refusing a path in the archive holding '..'
option member|config${TAB}file${TAB}$ST/a.json${TAB}-P|refusing a path in the archive that begins with '-'
unknown kind|config${TAB}link${TAB}$ST/a.json${TAB}top/x|unknown kind 'link'
three fields|config${TAB}file${TAB}$ST/a.json|malformed asset line
EOF

# --- Failures leave nothing behind --------------------------------------------------------------
rm -f "$T"/backups/*
printf '%s\n' "config${TAB}file${TAB}$ST/missing.json" "skills${TAB}glob${TAB}$ST/none/*/x" >"$T/support/assets.tsv"
if backup; then fail "a backup with nothing to save succeeded"; fi
grep -q "nothing to back up" "$T/backup.err" || fail "no reason for the empty backup: $(cat "$T/backup.err")"
[ -z "$(ls -A "$T/backups")" ] || fail "the empty backup left $(ls -A "$T/backups")"
no_leftovers "empty backup"

# A tar that writes part of an archive and fails: no partial file stays, nothing is announced.
mkdir -p "$T/failing-bin"
cat >"$T/failing-bin/tar" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in -czf) shift; echo partial >"$1" ;; esac
  shift
done
echo "tar: disk full" >&2
exit 2
EOF
chmod +x "$T/failing-bin/tar"
assets_all
if TEST_PATH="$T/failing-bin:/usr/bin:/bin" backup; then fail "a failing tar went unnoticed"; fi
grep -q "tar could not write the archive (exit status 2)" "$T/backup.err" || fail "no reason for the tar failure: $(cat "$T/backup.err")"
grep -q BACKUP_FILE "$T/backup.out" && fail "a failed backup printed the archive marker"
[ -z "$(ls -A "$T/backups")" ] || fail "the failed backup left $(ls -A "$T/backups")"
no_leftovers "failed tar"

# Missing support files are named.
if env -i PATH=/usr/bin:/bin BACKUP_DIR="$T/backups" "$SHELL_UNDER_TEST" "$BR/backup_tessoran.sh" \
  >/dev/null 2>"$T/err"; then
  fail "a backup without support files succeeded"
fi
grep -q "TESSORAN_BACKUP_COMPONENTS_FILE is not set" "$T/err" || fail "unexpected message: $(cat "$T/err")"
finish
