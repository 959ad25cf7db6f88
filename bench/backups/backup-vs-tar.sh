#!/usr/bin/env bash
# A backup through create_tessoran_backup against `tar czf` of the same folders, best of three
# each, as a ratio (goal: at most 1.1). The fixture home's workspace holds about 300 MB in 20,000
# files, half text and half random bytes; it is made once and kept between runs.
# Usage: bench/backups/backup-vs-tar.sh [BUILD_DIR]   (default: build; build studio-invoke first)
# BACKUP_BENCH_DIR chooses where the fixture lives (default: $TMPDIR/tessoran-backup-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
invoke="$build/studio-invoke"
[ -x "$invoke" ] || { echo "missing $invoke: build first (cmake --build build --target studio-invoke)" >&2; exit 1; }

fixture=${BACKUP_BENCH_DIR:-${TMPDIR:-/tmp}/tessoran-backup-bench}
home="$fixture/home"
if [ ! -f "$fixture/complete" ]; then
  rm -rf "$fixture"
  mkdir -p "$home/.tessoran/workspace" "$home/.tessoran/skills/demo" "$home/.tessoran/agents/main/sessions"
  echo '{"agents":{"defaults":{}}}' >"$home/.tessoran/tessoran.json"
  echo "# demo skill" >"$home/.tessoran/skills/demo/SKILL.md"
  echo '{"role":"user"}' >"$home/.tessoran/agents/main/sessions/one.jsonl"
  python3 - "$home/.tessoran/workspace" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
size = 15 * 1024  # 20,000 files of 15 KiB: about 300 MB
for n in range(20000):
    folder = os.path.join(root, f"d{n // 500:02d}")
    os.makedirs(folder, exist_ok=True)
    if n % 2 == 0:
        text = []
        length = 0
        while length < size:
            line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
            text.append(line)
            length += len(line)
        data = ''.join(text).encode()[:size]
        name = f"note{n}.md"
    else:
        data = os.urandom(size)
        name = f"blob{n}.bin"
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
PY
  touch "$fixture/complete"
fi

out="$fixture/out"
data="$fixture/data"
now_ns() { date +%s%N; }

# time_ns <command...>: how long one run takes, in nanoseconds, from empty output folders.
time_ns() {
  local start end
  rm -rf "$out" "$data"
  mkdir -p "$out"
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  echo $((end - start))
}

run_backup() {
  HOME="$home" XDG_DATA_HOME="$data" "$invoke" create_tessoran_backup \
    '{"request":{"backupScope":{"instanceId":"bench"}}}'
}
run_tar() {
  tar czf "$out/reference.tar.gz" -C "$home" .tessoran/tessoran.json .tessoran/skills \
    .tessoran/workspace .tessoran/agents
}

# One check that the backup works before it is timed.
run_backup | grep -q '"message":"Backup completed successfully."' || { echo "the backup failed" >&2; exit 1; }

# The two kinds of run take turns, so that a change in the machine's load hits both alike.
tar_ns=""
backup_ns=""
for _ in 1 2 3; do
  took=$(time_ns run_tar)
  if [ -z "$tar_ns" ] || [ "$took" -lt "$tar_ns" ]; then tar_ns=$took; fi
  took=$(time_ns run_backup)
  if [ -z "$backup_ns" ] || [ "$took" -lt "$backup_ns" ]; then backup_ns=$took; fi
done
rm -rf "$out" "$data"
python3 - "$home/.tessoran/workspace" "$tar_ns" "$backup_ns" <<'PY'
import os, sys
root, tar_ns, backup_ns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
files = sum(len(f) for _, _, f in os.walk(root))
size = sum(os.path.getsize(os.path.join(d, n)) for d, _, f in os.walk(root) for n in f)
print(f"workspace: {files} files, {size / 1e6:.0f} MB")
print(f"tar czf (best of 3):                {tar_ns / 1e9:7.2f} s")
print(f"create_tessoran_backup (best of 3): {backup_ns / 1e9:7.2f} s")
print(f"ratio backup / tar: {backup_ns / tar_ns:.3f} (goal: at most 1.1)")
PY
