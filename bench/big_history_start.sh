#!/usr/bin/env bash
# CPU that the program and its web processes spend in the first 25 s after a start with the
# window shown, with an empty history and with 200 texts of 2 MiB, over RUNS runs each
# (min/median/max). A quick figure beside side_by_side.sh's full table; each run has its own
# Xvfb, bus and home.
# Usage: bench/big_history_start.sh [BUILD_DIR] [RUNS]
set -euo pipefail
exe=$(realpath "${1:-build}")/vellorin
runs=${2:-3}
for tool in Xvfb dbus-run-session sqlite3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed (scripts/bootstrap installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/vellorin-big-start.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The program's CPU and that of its children (the web processes), in ms, from /proc.
tree_cpu_ms() {
  local ticks=0 pid t
  for pid in "$1" $(pgrep -P "$1"); do
    t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
    ticks=$((ticks + t))
  done
  echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

one_run() { # one_run empty|big -> CPU in ms
  local home=$work/run
  rm -rf "$home"
  mkdir -p "$home/home" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  local xvfb=$!
  while [ ! -s "$home/display" ]; do sleep 0.1; done
  HOME=$home/home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime \
    DISPLAY=":$(head -1 "$home/display")" dbus-run-session -- bash -c '
      exe=$1 kind=$2 db=$3/com.vellorin.app/vellorin.db
      "$exe" --hidden >/dev/null 2>&1 & p=$!
      while [ ! -s "$db" ]; do sleep 0.2; done
      sleep 2; kill -TERM $p; wait $p || true
      if [ "$kind" = big ]; then
        sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
          INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
          SELECT '\''text'\'', printf('\''%4d '\'', i) || substr(hex(randomblob(1048576)), 1, 2097140),
                 printf('\''big clip %d'\'', i), printf('\''t:%016x'\'', i), 1000 + i, 1000 + i FROM n;"
      fi
      "$exe" >/dev/null 2>&1 & p=$!
      sleep 25
      '"$(declare -f tree_cpu_ms)"'
      tree_cpu_ms $p
      kill -TERM $p; wait $p || true' _ "$exe" "$1" "$home/data" 2>/dev/null | tail -1
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
}

summary() { sort -n | awk '{v[NR]=$1} END {printf "%d/%d/%d", v[1], v[int((NR+1)/2)], v[NR]}'; }

for kind in empty big; do
  figures=$(for ((r = 0; r < runs; r++)); do one_run "$kind"; done | summary)
  echo "start CPU over 25 s, $kind history, ms (min/median/max of $runs): $figures"
done
