#!/usr/bin/env bash
# Reading a 2 MB runtime configuration file: our reader against node's json5, as a ratio.
# Usage: bench/runtime/config-read-vs-json5.sh [BUILD_DIR]   (default: build; build it first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench="$build/bench/runtime/config_read_bench"
[ -x "$bench" ] || { echo "missing $bench: build first (cmake --build --preset dev)" >&2; exit 1; }

reference="$build/tests/runtime/json5-compare"
if [ ! -f "$reference/node_modules/json5/package.json" ]; then
  (cd "$reference" && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/config-read-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
config="$work/tessoran.json"
node "$here/make-config.js" "$config" $((2 * 1024 * 1024))

ours=$(STUDIO_BENCH_CONFIG="$config" "$bench" --benchmark_format=json --benchmark_min_time=1 2>/dev/null |
  python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"])')
theirs=$(node "$here/json5-read.js" "$reference/node_modules/json5" "$config" 20)

python3 - "$config" "$ours" "$theirs" <<'PY'
import os, sys
path, ours, theirs = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
print(f"config file: {os.path.getsize(path) / 1048576:.2f} MiB")
print(f"ours (read_local_config): {ours:8.2f} ms per read")
print(f"node json5 (read + parse): {theirs:8.2f} ms per read")
print(f"ratio json5 / ours: {theirs / ours:.1f}x")
PY
