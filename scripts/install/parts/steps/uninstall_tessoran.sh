#!/usr/bin/env bash
# Removes the runtime CLI and its gateway service. The user's data in ~/.tessoran (configuration,
# workspace, sessions, credentials and backups) is kept untouched.

# The npm package that provides the runtime CLI.
TESSORAN_NPM_PACKAGE="${TESSORAN_NPM_PACKAGE:-tessoran}"
#@include prelude.sh

#@include sh/npm_env.sh
#@include sh/system_bin_dir.sh
#@include sh/heartbeat_seconds.sh

#@include sh/check_npm_package.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-uninstall.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

#@include sh/run_logged.sh

cli=$(command -v tessoran 2>/dev/null || true)
if [ -n "$cli" ]; then
  echo "Stopping the gateway..."
  run_logged "tessoran gateway stop" 120 "$cli" gateway stop || echo "The gateway was not running."
  run_logged "tessoran gateway uninstall" 120 "$cli" gateway uninstall >/dev/null &&
    echo "Removed the gateway service."
fi

# Removes a link we made, and only when it points into an npm prefix's bin folder or nowhere.
remove_link() {
  local link=$1 target
  [ -L "$link" ] || return 0
  target=$(readlink "$link")
  case "$target" in
    "$TESSORAN_NPM_PREFIX/bin/tessoran" | */bin/tessoran) ;;
    *) [ -e "$link" ] && return 0 ;;
  esac
  rm -f "$link" && echo "Removed the link $link."
}

uninstall_from() {
  local prefix=$1
  if ! command -v npm >/dev/null 2>&1; then
    echo "Warning: npm was not found; removing the package folder directly."
    rm -rf "$prefix/lib/node_modules/$TESSORAN_NPM_PACKAGE" && rm -f "$prefix/bin/tessoran"
    return
  fi
  run_logged "npm uninstall" 600 npm uninstall -g --prefix "$prefix" --no-progress \
    --color=false --loglevel=warn "$TESSORAN_NPM_PACKAGE"
}

if [ -e "$TESSORAN_NPM_PREFIX/lib/node_modules/$TESSORAN_NPM_PACKAGE" ] ||
  [ -e "$TESSORAN_NPM_PREFIX/bin/tessoran" ] || [ -L "$TESSORAN_NPM_PREFIX/bin/tessoran" ]; then
  echo "Removing $TESSORAN_NPM_PACKAGE from $TESSORAN_NPM_PREFIX..."
  if ! uninstall_from "$TESSORAN_NPM_PREFIX"; then
    echo "Error: npm could not remove $TESSORAN_NPM_PACKAGE from $TESSORAN_NPM_PREFIX." >&2
    exit 1
  fi
fi
remove_link "$HOME/.local/bin/tessoran"
[ -n "$TESSORAN_SYSTEM_BIN_DIR" ] && remove_link "$TESSORAN_SYSTEM_BIN_DIR/tessoran"
hash -r

# A CLI installed some other way (another npm prefix this user may change) goes too; one this
# user cannot remove is reported rather than passed over in silence.
cli=$(command -v tessoran 2>/dev/null || true)
if [ -n "$cli" ]; then
  prefix=$(cd "$(dirname "$cli")/.." 2>/dev/null && pwd)
  if [ -n "$prefix" ] && [ -w "$prefix/bin" ] &&
    [ -e "$prefix/lib/node_modules/$TESSORAN_NPM_PACKAGE" ]; then
    echo "Removing $TESSORAN_NPM_PACKAGE from $prefix..."
    uninstall_from "$prefix"
    hash -r
  fi
  cli=$(command -v tessoran 2>/dev/null || true)
  if [ -n "$cli" ]; then
    echo "Error: $cli is still installed and cannot be removed by $(id -un); remove it with the tool that installed it." >&2
    exit 1
  fi
fi

echo "The Tessoran CLI was removed."
if [ -d "$HOME/.tessoran" ]; then
  echo "Your data in $HOME/.tessoran (configuration, workspace and backups) was kept."
fi
