#!/bin/sh
# Puts chosen parts of a backup archive back where they came from.
#
# Usage: restore_tessoran.sh <archive>
# Environment:
#   TESSORAN_BACKUP_COMPONENTS_FILE  the chosen components, one word per line
#   TESSORAN_BACKUP_ASSETS_FILE      one line per thing to restore: component, kind ("file" or
#                                    "dir"), original path and path in the archive, separated by
#                                    tabs, as the archive's manifest.tsv lists them
#
# Every line is checked before anything is touched: an original path must be absolute and must not
# be "/", the home folder itself or hold "..", and a path in the archive must be relative without
# "..". The named members are unpacked into a private folder, then copied back: a file replaces the
# file at its original path, a folder is merged into the folder there (files of the archive
# replace theirs, nothing the archive lacks is deleted). An archive argument that begins with the
# text "$HOME/" is taken below the home folder.
set -u
umask 077

#@include sh/common.sh

archive=${1:-}
[ -n "$archive" ] || fail "usage: restore_tessoran.sh <archive>"
# shellcheck disable=SC2016
case "$archive" in
  '$HOME/'*) archive="${HOME:-}/${archive#'$HOME/'}" ;;
esac
[ -f "$archive" ] || fail "backup archive not found: $archive"
require_support_file TESSORAN_BACKUP_COMPONENTS_FILE
require_support_file TESSORAN_BACKUP_ASSETS_FILE
read_components

home=${HOME:-}
while :; do
  case "$home" in
    ?*/) home=${home%/} ;;
    *) break ;;
  esac
done

# check_target <path>: refuses an original path the restore must never write to.
check_target() {
  target=$1
  while :; do
    case "$target" in
      ?*/) target=${target%/} ;;
      *) break ;;
    esac
  done
  case "$target" in
    /*) ;;
    *) fail "refusing to restore to a relative path: $1" ;;
  esac
  case "$target" in
    / | //*) fail "refusing to restore over the root folder: $1" ;;
  esac
  case "/$target/" in
    */../*) fail "refusing to restore to a path holding '..': $1" ;;
  esac
  [ -z "$home" ] || [ "$target" != "$home" ] || fail "refusing to restore over the home folder itself: $1"
}

# check_member <path>: refuses a path in the archive that could point outside the private folder.
check_member() {
  case "$1" in
    '') fail "refusing an empty path in the archive" ;;
    /*) fail "refusing an absolute path in the archive: $1" ;;
    -*) fail "refusing a path in the archive that begins with '-': $1" ;;
  esac
  case "/$1/" in
    */../*) fail "refusing a path in the archive holding '..': $1" ;;
  esac
}

# Every line is read and checked first; nothing is unpacked while one of them is refused.
members=""
count=0
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%"$CR"}
  [ -n "$line" ] || continue
  case "$line" in
    *"$TAB"*"$TAB"*"$TAB"*) ;;
    *) fail "malformed asset line: $line" ;;
  esac
  component=${line%%"$TAB"*}
  rest=${line#*"$TAB"}
  kind=${rest%%"$TAB"*}
  rest=${rest#*"$TAB"}
  original=${rest%%"$TAB"*}
  member=${rest#*"$TAB"}
  case "$member" in
    *"$TAB"*) fail "malformed asset line: $line" ;;
  esac
  is_component "$component" || fail "unknown component '$component' in: $line"
  if ! is_chosen "$component"; then
    note "asset of a component that was not chosen skipped: $line"
    continue
  fi
  case "$kind" in
    file | dir) ;;
    *) fail "unknown kind '$kind' in: $line" ;;
  esac
  check_target "$original"
  check_member "$member"
  count=$((count + 1))
  case "$NL$members" in
    *"$NL$member$NL"*) ;;
    *) members="$members$member$NL" ;;
  esac
done <"$TESSORAN_BACKUP_ASSETS_FILE"
[ "$count" -gt 0 ] || fail "nothing to restore: the assets file lists nothing of the chosen components"

make_work_dir restore
set --
while IFS= read -r member; do
  [ -z "$member" ] || set -- "$@" "$member"
done <<EOF
$members
EOF
tar -xpzf "$archive" -C "$work" -- "$@" || fail "cannot unpack $archive"

restored=0
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%"$CR"}
  [ -n "$line" ] || continue
  component=${line%%"$TAB"*}
  is_chosen "$component" || continue
  rest=${line#*"$TAB"}
  kind=${rest%%"$TAB"*}
  rest=${rest#*"$TAB"}
  original=${rest%%"$TAB"*}
  member=${rest#*"$TAB"}
  source="$work/$member"
  if [ "$kind" = dir ]; then
    [ -d "$source" ] || fail "the archive holds no folder $member"
    if [ -e "$original" ] && [ ! -d "$original" ]; then
      fail "cannot merge a folder into $original: it is not a folder"
    fi
    mkdir -p "$original" || fail "cannot create $original"
    cp -RPp "$source/." "$original/" || fail "cannot copy $member to $original"
  else
    { [ -f "$source" ] || [ -L "$source" ]; } || fail "the archive holds no file $member"
    if [ -d "$original" ] && [ ! -L "$original" ]; then
      fail "cannot replace $original with a file: it is a folder"
    fi
    parent=$(dirname "$original")
    mkdir -p "$parent" || fail "cannot create $parent"
    # The new file appears whole under its name: a reader never sees half of it.
    incoming="$parent/.tessoran-restore-$$.$(basename "$original")"
    cp -Pp "$source" "$incoming" || {
      rm -f "$incoming"
      fail "cannot copy $member to $original"
    }
    mv -f "$incoming" "$original" || {
      rm -f "$incoming"
      fail "cannot replace $original"
    }
  fi
  printf 'Restored %s %s\n' "$component" "$original"
  restored=$((restored + 1))
done <"$TESSORAN_BACKUP_ASSETS_FILE"

printf 'Restored %s item(s) from %s\n' "$restored" "$archive"
