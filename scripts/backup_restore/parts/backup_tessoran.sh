#!/bin/sh
# Saves what the application asks for into one new archive in BACKUP_DIR.
#
# Environment:
#   BACKUP_DIR                       the folder that receives the archive (made when missing)
#   TESSORAN_BACKUP_COMPONENTS_FILE  the chosen components, one word per line
#   TESSORAN_BACKUP_ASSETS_FILE      one line per thing to save: component, kind (file, dir or
#                                    glob with one "*") and absolute path, separated by tabs
#
# The archive is "tessoran-backup-<UTC time>-<pid>.tar.gz". Its first member is
# "<top>/manifest.tsv" (<top> being the archive's name without ".tar.gz"): a SCHEMA line, a
# COMPONENT line per component that saved something, and an ASSET line per saved thing with its
# component, kind, original path and path in the archive, then the line SCHEMA<TAB>end. The data
# is read where it lies: it appears in the archive under "<top>/data" followed by its absolute
# path. Paths that are missing or relative are skipped with a note; when nothing at all is left to
# save, the backup fails. The archive is written under a hidden name and renamed when complete, so
# a folder listing never sees half an archive. On success the last line is
# BACKUP_FILE="<archive path>".
set -u
umask 077

#@include sh/common.sh

[ -n "${BACKUP_DIR:-}" ] || fail "BACKUP_DIR is not set"
require_support_file TESSORAN_BACKUP_COMPONENTS_FILE
require_support_file TESSORAN_BACKUP_ASSETS_FILE
read_components

mkdir -p "$BACKUP_DIR" || fail "cannot create the backup folder $BACKUP_DIR"
backup_dir=$(cd "$BACKUP_DIR" && pwd) || fail "cannot open the backup folder $BACKUP_DIR"
name="tessoran-backup-$(date -u +%Y%m%dT%H%M%SZ)-$$"
archive="$backup_dir/$name.tar.gz"
[ ! -e "$archive" ] || fail "$archive exists already"

make_work_dir backup
top=$name
mkdir "$work/$top" || fail "cannot create a temporary folder"
# The data is archived through this link to "/": every member then lies below <top> without a
# copy being made first, and the same names work for GNU tar and bsdtar.
ln -s / "$work/$top/data" || fail "cannot create a temporary folder"
asset_lines="$work/assets"
: >"$asset_lines"
saved_components=""
stored_paths=""

# save <component> <path>: adds an existing absolute path to the archive and the manifest.
save() {
  save_path=$2
  if [ -d "$save_path" ]; then
    save_kind="dir"
    # A folder reached through a link is saved with its content, under the folder's real path.
    if [ -L "$save_path" ]; then
      stored=$(cd -P "$save_path" && pwd -P) || {
        note "skipped $save_path: cannot open it"
        return 0
      }
    else
      stored=$save_path
    fi
  else
    save_kind="file"
    stored=$save_path
  fi
  case "$stored" in
    *"$TAB"* | *"$NL"* | *"$CR"*)
      note "skipped $save_path: its path holds a tab or a line break"
      return 0
      ;;
  esac
  # Repeated slashes and a trailing one would make a member name that tar writes differently.
  while :; do
    case "$stored" in
      *//*) stored=$(printf '%s' "$stored" | sed 's://*:/:g') ;;
      ?*/) stored=${stored%/} ;;
      *) break ;;
    esac
  done
  member="$top/data$stored"
  case "$NL$stored_paths" in
    *"$NL$stored$NL"*) ;;
    *) stored_paths="$stored_paths$stored$NL" ;;
  esac
  printf 'ASSET\t%s\t%s\t%s\t%s\n' "$1" "$save_kind" "$save_path" "$member" >>"$asset_lines"
  case "$NL$saved_components" in
    *"$NL$1$NL"*) ;;
    *) saved_components="$saved_components$1$NL" ;;
  esac
}

while IFS= read -r line || [ -n "$line" ]; do
  line=${line%"$CR"}
  [ -n "$line" ] || continue
  case "$line" in
    *"$TAB"*"$TAB"*) ;;
    *)
      note "malformed asset line skipped: $line"
      continue
      ;;
  esac
  component=${line%%"$TAB"*}
  rest=${line#*"$TAB"}
  kind=${rest%%"$TAB"*}
  path=${rest#*"$TAB"}
  if ! is_chosen "$component"; then
    note "asset of a component that was not chosen skipped: $line"
    continue
  fi
  case "$path" in
    /*) ;;
    *)
      note "skipped $path: not an absolute path"
      continue
      ;;
  esac
  case "$kind" in
    file | dir)
      if [ -e "$path" ] || [ -L "$path" ]; then
        save "$component" "$path"
      else
        note "skipped $path: it does not exist"
      fi
      ;;
    glob)
      case "$path" in
        *'*'*)
          # Only the "*" is a pattern: the quoted parts are taken as they are, blanks included.
          head=${path%%'*'*}
          tail=${path#*'*'}
          found=0
          for match in "$head"*"$tail"; do
            if [ -e "$match" ] || [ -L "$match" ]; then
              found=1
              save "$component" "$match"
            fi
          done
          [ "$found" = 1 ] || note "skipped $path: nothing matches it"
          ;;
        *)
          if [ -e "$path" ]; then
            save "$component" "$path"
          else
            note "skipped $path: it does not exist"
          fi
          ;;
      esac
      ;;
    *) note "asset of unknown kind '$kind' skipped: $path" ;;
  esac
done <"$TESSORAN_BACKUP_ASSETS_FILE"

[ -n "$saved_components" ] || fail "nothing to back up: none of the listed paths exists"

{
  printf 'SCHEMA\ttessoran-backup\t1\n'
  printf '%s' "$components" | while IFS= read -r component; do
    case "$NL$saved_components" in
      *"$NL$component$NL"*) printf 'COMPONENT\t%s\n' "$component" ;;
    esac
  done
  cat "$asset_lines"
  # Tells a reader that the manifest is complete, so that it need not read the rest of the archive.
  printf 'SCHEMA\tend\n'
} >"$work/$top/manifest.tsv" || fail "cannot write the manifest"

# The manifest is the first member, so that a reader finds it without unpacking the data.
set -- "$top/manifest.tsv"
while IFS= read -r stored; do
  [ -z "$stored" ] || set -- "$@" "$top/data$stored"
done <<EOF
$stored_paths
EOF
partial="$backup_dir/.$name.partial"
tar -czf "$partial" -C "$work" "$@"
status=$?
if [ "$status" -eq 1 ] && tar --version 2>/dev/null | grep -q 'GNU tar'; then
  # GNU tar's way of saying that a file changed while it was read: the archive is complete.
  note "some files changed while they were saved; the archive holds them as they were read"
elif [ "$status" -ne 0 ]; then
  fail "tar could not write the archive (exit status $status)"
fi
mv -f "$partial" "$archive" || fail "cannot move the finished archive to $archive"
partial=""

printf 'Saved: %s\n' "$(printf '%s' "$saved_components" | tr '\n' ' ' | sed 's/ $//')"
printf 'BACKUP_FILE="%s"\n' "$archive"
