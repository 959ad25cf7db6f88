#!/usr/bin/env bash
# Kills the program with SIGKILL at random moments of a configuration save on this machine and of
# a backup mirror download, 1,000 times each, and reads what it left after every kill; prints
# "<n> torn of 1000" per part (goal 0). Needs a built build folder (default build/) with the
# benchmarks, and root for the test SSH server of the mirror part.
#
#   bench/soak/config-kill.sh [--rounds N] [--only config|mirror] [--build DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$here/../../build"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
exec python3 "$here/kill_soak.py" "$build" "${args[@]}"
