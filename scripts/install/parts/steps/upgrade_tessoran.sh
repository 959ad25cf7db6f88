#!/usr/bin/env bash
# Upgrades the runtime CLI to the newest published version with npm, in the prefix it was
# installed into, then lets the runtime repair itself and restarts its gateway.

# The npm package that provides the runtime CLI, and the version or tag to upgrade to.
TESSORAN_NPM_PACKAGE="${TESSORAN_NPM_PACKAGE:-tessoran}"
TESSORAN_NPM_VERSION="${TESSORAN_NPM_VERSION-latest}"
#@include prelude.sh

#@include sh/npm_env.sh
#@include sh/heartbeat_seconds.sh

#@include sh/run_with_heartbeat.sh

#@include sh/run_logged.sh

first_line() { sed -n '/[^[:space:]]/{p;q;}'; }

#@include sh/npm_spec.sh

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "Error: the tessoran command was not found; install Tessoran first." >&2
  exit 1
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "Error: npm was not found." >&2
  exit 1
fi

# Upgrade where the CLI lives: our own prefix, or the npm prefix that holds the CLI found on PATH
# (<prefix>/bin/tessoran) when this user may write there.
prefix=$TESSORAN_NPM_PREFIX
if [ ! -x "$TESSORAN_NPM_PREFIX/bin/tessoran" ]; then
  prefix=$(cd "$(dirname "$cli")/.." 2>/dev/null && pwd)
  if [ -z "$prefix" ] || [ ! -w "$prefix/bin" ] || [ ! -d "$prefix/lib/node_modules" ]; then
    echo "Error: $cli was not installed by this installer and $prefix cannot be changed by $(id -un); upgrade it with the tool that installed it." >&2
    exit 1
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-upgrade.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

before=$("$cli" --version 2>&1 | first_line)
echo "Current version: ${before:-unknown} ($cli)."
echo "Upgrading $spec in $prefix..."
run_with_heartbeat "npm install" npm install -g --prefix "$prefix" --no-progress --color=false \
  --no-fund --no-audit --loglevel=warn "$spec"
rc=$?
hash -r
if [ "$rc" -ne 0 ]; then
  echo "Error: npm could not upgrade $spec (exit code $rc)." >&2
  exit "$rc"
fi

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ] || ! after=$("$cli" --version 2>&1); then
  echo "Error: the upgraded tessoran command does not run." >&2
  exit 1
fi
echo "Version now: $(printf '%s\n' "$after" | first_line)."

# A gateway left running would go on serving the old code.
run_logged "tessoran doctor" 180 "$cli" doctor --repair --non-interactive --yes ||
  echo "Warning: tessoran doctor reported a problem after the upgrade."
if run_logged "tessoran gateway restart" 180 "$cli" gateway restart; then
  echo "The gateway was restarted."
else
  echo "Warning: the gateway could not be restarted; start it from the application."
fi
echo "Tessoran upgrade finished."
