# Shared by the backup and the restore script: messages, the component words and the support
# files the application hands over.

TAB=$(printf '\t')
CR=$(printf '\r')
NL='
'

# fail <message>: the reason on standard error, then exit status 1.
fail() {
  printf 'Error: %s\n' "$*" >&2
  exit 1
}

# note <message>: a remark on standard error that does not stop the run.
note() {
  printf 'Note: %s\n' "$*" >&2
}

# is_component <word>: one of the five parts a backup can hold.
is_component() {
  case "$1" in
    config | skills | workspace | sessions | credentials) return 0 ;;
  esac
  return 1
}

# require_support_file <variable name>: the variable names a readable file.
require_support_file() {
  eval "support_file=\${$1:-}"
  [ -n "$support_file" ] || fail "$1 is not set"
  { [ -f "$support_file" ] && [ -r "$support_file" ]; } || fail "$1 names no readable file: $support_file"
}

# read_components: the valid words of the components file, one per line, without repeats, in
# their order there.
read_components() {
  components=""
  while IFS= read -r word || [ -n "$word" ]; do
    word=${word%"$CR"}
    [ -n "$word" ] || continue
    if ! is_component "$word"; then
      note "unknown component '$word' skipped"
      continue
    fi
    case "$NL$components" in
      *"$NL$word$NL"*) ;;
      *) components="$components$word$NL" ;;
    esac
  done <"$TESSORAN_BACKUP_COMPONENTS_FILE"
  [ -n "$components" ] || fail "the components file lists no component"
}

# is_chosen <component>: whether read_components listed it.
is_chosen() {
  case "$NL$components" in
    *"$NL$1$NL"*) return 0 ;;
  esac
  return 1
}

# make_work_dir <label>: a private folder for this run in $work, removed when the script ends
# (together with $partial, the archive being written, when that is set).
make_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-$1.XXXXXX") || fail "cannot create a temporary folder"
  partial=""
  trap 'rm -rf "$work"; [ -z "$partial" ] || rm -f "$partial"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
}
