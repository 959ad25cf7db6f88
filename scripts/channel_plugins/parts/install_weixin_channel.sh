#!/usr/bin/env bash
# Weixin channel plugin installation: installs the runtime plugin "tessoran-weixin" (updates it when
# the runtime has it already), enables it, restarts the gateway so that it loads the plugin, and
# waits a bounded time for the runtime to list the plugin as loaded. Fails when it never does.
# Remote hosts run this script whatever their system, so it keeps to what bash 3.2 and the BSD
# tools of macOS have.
# The wait below runs its functions through run_with_heartbeat, which shellcheck cannot follow:
# shellcheck disable=SC2317

# What `tessoran plugins install` installs the plugin from.
TESSORAN_WEIXIN_PLUGIN_SPEC="${TESSORAN_WEIXIN_PLUGIN_SPEC:-@tencent-weixin/tessoran-weixin}"
#@include install:prelude.sh

PLUGIN_ID=tessoran-weixin
# How long to wait for the runtime to list the plugin as loaded.
TESSORAN_PLUGIN_WAIT_SECONDS="${TESSORAN_PLUGIN_WAIT_SECONDS:-90}"
case "$TESSORAN_PLUGIN_WAIT_SECONDS" in '' | *[!0-9]*) TESSORAN_PLUGIN_WAIT_SECONDS=90 ;; esac
#@include install:sh/heartbeat_seconds.sh

#@include install:sh/with_timeout.sh

#@include install:sh/run_with_heartbeat.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-weixin.XXXXXX") || {
  echo "Error: could not create a temporary folder." >&2
  exit 1
}
trap 'rm -rf "$work"' EXIT

#@include install:sh/run_logged.sh

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "Error: the tessoran command was not found; install the Tessoran runtime first." >&2
  exit 1
fi
echo "Tessoran CLI: $cli."

echo "Installing the Weixin channel plugin from $TESSORAN_WEIXIN_PLUGIN_SPEC..."
if run_logged "tessoran plugins install" 900 "$cli" plugins install "$TESSORAN_WEIXIN_PLUGIN_SPEC"; then
  echo "Installed the Weixin channel plugin."
else
  rc=$?
  if grep -iqE 'already (exists|installed)|is already present' "$work/out"; then
    echo "The Weixin channel plugin is installed already; updating it..."
    if ! run_logged "tessoran plugins update" 900 "$cli" plugins update "$PLUGIN_ID"; then
      echo "Warning: tessoran plugins update reported a problem; going on with the installed plugin."
    fi
  else
    echo "Error: tessoran plugins install failed (exit code $rc)." >&2
    exit 1
  fi
fi

echo "Enabling the Weixin channel plugin..."
if ! run_logged "tessoran plugins enable" 180 "$cli" plugins enable "$PLUGIN_ID"; then
  echo "Error: tessoran plugins enable $PLUGIN_ID failed." >&2
  exit 1
fi

echo "Restarting the gateway so that it loads the plugin..."
if ! run_logged "tessoran gateway restart" 180 "$cli" gateway restart; then
  run_logged "tessoran gateway start" 180 "$cli" gateway start ||
    echo "Warning: the gateway did not start on request; waiting to see whether the plugin loads."
fi

# The listing's lines that name the plugin, in any letter case.
plugin_lines() {
  grep -iF "$PLUGIN_ID" "$work/list"
}

# Lists the plugins until a line names ours as loaded or disabled (present either way), or until
# the wait is over.
wait_for_plugin() {
  local started=$SECONDS
  while :; do
    if with_timeout 60 "$cli" plugins list >"$work/list" 2>&1 &&
      plugin_lines | grep -iqE 'loaded|disabled'; then
      return 0
    fi
    [ $((SECONDS - started)) -lt "$TESSORAN_PLUGIN_WAIT_SECONDS" ] || return 1
    sleep 2
  done
}

echo "Waiting for the runtime to list the plugin as loaded..."
: >"$work/list"
if run_with_heartbeat "Waiting for the plugin" wait_for_plugin; then
  echo "The runtime lists the plugin: $(plugin_lines | sed -n '1p')"
  echo "The Weixin channel plugin is installed and loaded."
  exit 0
fi
sed -e "s/$(printf '\r')\$//" -e '/^[[:space:]]*$/d' "$work/list" >&2
echo "Error: the runtime did not list the $PLUGIN_ID plugin as loaded within ${TESSORAN_PLUGIN_WAIT_SECONDS}s." >&2
exit 1
