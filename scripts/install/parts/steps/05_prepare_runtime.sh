#!/usr/bin/env bash
# Tessoran runtime preparation: creates or tidies the runtime's configuration file (gateway on
# this machine only, on loopback), lets the runtime repair itself, installs and (re)starts its
# gateway, and waits a bounded time for the gateway to answer. Fails when it never does.
#@include prelude.sh

# How long to wait for the gateway to answer.
TESSORAN_GATEWAY_WAIT_SECONDS="${TESSORAN_GATEWAY_WAIT_SECONDS:-60}"
case "$TESSORAN_GATEWAY_WAIT_SECONDS" in '' | *[!0-9]*) TESSORAN_GATEWAY_WAIT_SECONDS=60 ;; esac
#@include sh/heartbeat_seconds.sh

#@include sh/with_timeout.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tessoran-prepare.XXXXXX") || {
  echo "Error: could not create a temporary folder." >&2
  exit 1
}
trap 'rm -rf "$work"' EXIT

#@include sh/run_logged.sh

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "Error: the tessoran command was not found." >&2
  exit 1
fi

config_dir="$HOME/.tessoran"
config="$config_dir/tessoran.json"
if [ ! -d "$config_dir" ]; then
  if ! (umask 077 && mkdir -p "$config_dir"); then
    echo "Error: could not create $config_dir." >&2
    exit 1
  fi
  echo "Created $config_dir."
fi
if [ ! -e "$config" ]; then
  if ! (umask 077 && printf '{}\n' >"$config"); then
    echo "Error: could not create $config." >&2
    exit 1
  fi
  echo "Created $config."
fi

# Plain JSON only: a file the runtime wrote in its relaxed syntax (comments and the like) is left
# exactly as it is rather than rewritten without them.
normalize_js=$(
  cat <<'JS'
#@include normalize_config.js
JS
)

port=18789
if ! command -v node >/dev/null 2>&1; then
  echo "Warning: node was not found, so $config was not checked."
else
  result=$(node -e "$normalize_js" "$config" 2>&1)
  while IFS= read -r line; do
    case "$line" in
      "BACKUP "*) echo "Saved a copy of the previous configuration as ${line#BACKUP }." ;;
      "CHANGED "*)
        port=${line#CHANGED }
        echo "Updated $config: the gateway runs on this machine only."
        ;;
      "KEPT "*)
        port=${line#KEPT }
        echo "The configuration in $config is already in order."
        ;;
      "SKIP "*) echo "Warning: $config is not plain JSON (${line#SKIP }); it was left unchanged." ;;
      "ERROR "*)
        echo "Error: could not update $config: ${line#ERROR }" >&2
        exit 1
        ;;
      *) [ -n "$line" ] && echo "$line" ;;
    esac
  done <<<"$result"
fi

gateway_running() {
  local status
  status=$(with_timeout 15 "$cli" gateway status 2>&1 | tr '[:upper:]' '[:lower:]')
  case "$status" in
    *"is not listening"* | *"start blocked"*) ;;
    *"runtime: running"*) return 0 ;;
  esac
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

echo "Letting the runtime check and repair itself..."
run_logged "tessoran doctor" 180 "$cli" doctor --repair --non-interactive --yes || echo "Warning: tessoran doctor reported a problem; going on."

echo "Installing the gateway service..."
run_logged "tessoran gateway install" 180 "$cli" gateway install --force || echo "Warning: tessoran gateway install reported a problem; going on."

echo "Starting the gateway..."
if ! run_logged "tessoran gateway restart" 180 "$cli" gateway restart; then
  run_logged "tessoran gateway start" 180 "$cli" gateway start || echo "Warning: the gateway did not start on request; waiting to see whether it comes up."
fi

started=$SECONDS
told=$SECONDS
while ! gateway_running; do
  if [ $((SECONDS - started)) -ge "$TESSORAN_GATEWAY_WAIT_SECONDS" ]; then
    with_timeout 15 "$cli" gateway status 2>&1 | sed -e "s/$(printf '\r')\$//" -e '/^[[:space:]]*$/d' >&2
    echo "Error: the Tessoran gateway did not become reachable on 127.0.0.1:$port within ${TESSORAN_GATEWAY_WAIT_SECONDS}s." >&2
    exit 1
  fi
  sleep 2
  if [ $((SECONDS - told)) -ge 10 ]; then
    echo "Waiting for the gateway to answer ($((SECONDS - started))s)..."
    told=$SECONDS
  fi
done
echo "The Tessoran gateway is running on 127.0.0.1:$port."
