#!/usr/bin/env bash
# Tessoran core installation: installs the runtime's npm package into a prefix in the user's home
# (no administrator rights needed) and makes the `tessoran` command reachable from every kind of
# shell, including the plain non-login shell that runs a remote command.

# The npm package that provides the runtime CLI, and the version or tag to install.
TESSORAN_NPM_PACKAGE="${TESSORAN_NPM_PACKAGE:-tessoran}"
TESSORAN_NPM_VERSION="${TESSORAN_NPM_VERSION-latest}"
#@include prelude.sh

#@include sh/npm_env.sh
#@include sh/system_bin_dir.sh
#@include sh/heartbeat_seconds.sh

#@include sh/run_with_heartbeat.sh

# Points <dir>/tessoran at the installed CLI. A file there that is not a link belongs to someone
# else and is left alone.
link_cli() {
  local dir=$1 cli=$2
  if [ -e "$dir/tessoran" ] && [ ! -L "$dir/tessoran" ]; then
    echo "Warning: $dir/tessoran exists and is not a link; it was left unchanged."
    return 1
  fi
  if ln -sfn "$cli" "$dir/tessoran" 2>/dev/null; then
    echo "Linked $dir/tessoran to $cli."
    return 0
  fi
  echo "Warning: could not create the link $dir/tessoran."
  return 1
}

# Single-quotes a text for any POSIX shell.
shell_quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

PATH_BLOCK_BEGIN="# >>> tessoran cli path >>>"

path_block() {
  echo "$PATH_BLOCK_BEGIN"
  echo "for _tessoran_dir in $(shell_quote "$TESSORAN_NPM_PREFIX/bin") $(shell_quote "$HOME/.local/bin"); do"
  # shellcheck disable=SC2016
  echo '  case ":$PATH:" in *":$_tessoran_dir:"*) ;; *) PATH="$_tessoran_dir:$PATH" ;; esac'
  echo "done"
  echo "unset _tessoran_dir"
  echo "export PATH"
  echo "# <<< tessoran cli path <<<"
}

# Adds the PATH lines to a start-up file once. "top" puts them first, ahead of the early return
# that many ~/.bashrc files have for shells that are not interactive.
add_path_block() {
  local file=$1 where=$2 tmp
  if [ -f "$file" ] && grep -qF "$PATH_BLOCK_BEGIN" "$file" 2>/dev/null; then
    echo "$file already adds the Tessoran folders to PATH."
    return 0
  fi
  if [ "$where" = top ] && [ -s "$file" ]; then
    tmp=$(mktemp "${TMPDIR:-/tmp}/tessoran-path.XXXXXX") || return 1
    if { path_block && echo && cat "$file"; } >"$tmp" && cat "$tmp" >"$file"; then
      rm -f "$tmp"
    else
      rm -f "$tmp"
      echo "Warning: could not update $file."
      return 1
    fi
  else
    local gap=""
    [ -s "$file" ] && gap=$'\n'
    if ! { printf '%s' "$gap"; path_block; } >>"$file"; then
      echo "Warning: could not update $file."
      return 1
    fi
  fi
  echo "Added the Tessoran folders to PATH in $file."
}

#@include sh/npm_spec.sh

if ! command -v npm >/dev/null 2>&1; then
  echo "Error: npm was not found; the dependency step should have installed it." >&2
  exit 1
fi

if ! mkdir -p "$TESSORAN_NPM_PREFIX/bin" "$TESSORAN_NPM_PREFIX/lib"; then
  echo "Error: could not create the npm folder $TESSORAN_NPM_PREFIX." >&2
  exit 1
fi

echo "Installing $spec into $TESSORAN_NPM_PREFIX with npm $(npm --version 2>/dev/null)..."
run_with_heartbeat "npm install" npm install -g --prefix "$TESSORAN_NPM_PREFIX" --no-progress \
  --color=false --no-fund --no-audit --loglevel=warn "$spec"
rc=$?
hash -r
if [ "$rc" -ne 0 ]; then
  echo "Error: npm could not install $spec (exit code $rc)." >&2
  exit "$rc"
fi

cli="$TESSORAN_NPM_PREFIX/bin/tessoran"
if [ ! -x "$cli" ]; then
  echo "Error: npm finished, but $cli does not exist." >&2
  exit 1
fi

mkdir -p "$HOME/.local/bin" && link_cli "$HOME/.local/bin" "$cli"
if [ -n "$TESSORAN_SYSTEM_BIN_DIR" ] && [ -d "$TESSORAN_SYSTEM_BIN_DIR" ] &&
  [ -w "$TESSORAN_SYSTEM_BIN_DIR" ]; then
  link_cli "$TESSORAN_SYSTEM_BIN_DIR" "$cli"
fi

add_path_block "$HOME/.bashrc" top
add_path_block "$HOME/.profile" end
for file in "$HOME/.bash_profile" "$HOME/.bash_login"; do
  [ -f "$file" ] && add_path_block "$file" end
done
#@include {system}/zshenv_path.sh

if ! version=$("$cli" --version 2>&1); then
  echo "Error: the installed CLI $cli does not run: $version" >&2
  exit 1
fi
echo "Installed $(printf '%s\n' "$version" | sed -n '/[^[:space:]]/{p;q;}') at $cli."
