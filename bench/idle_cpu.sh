#!/usr/bin/env bash
# Where Vellorin's idle CPU goes: the program started hidden on a private session (as in
# side_by_side.sh), left alone, and the CPU of every thread of its process tree (the page's engine
# included) read from /proc before and after each watch. Prints, per thread and for the whole
# tree, ms of CPU per minute as min/median/max over the runs.
#
#   bench/idle_cpu.sh [BUILD_DIR] [RUNS]          defaults: build, 3
#
# Run by hand as root (cpuacct cgroups, network namespaces); CI does not run it. Each run watches
# IDLE_SECONDS (default 60) once the tree is quiet after its start, and once more LATER_SECONDS
# (default 240) after that, when the engine's own timers of the first minutes have run out.
# Thread CPU is schedstat's run time (nanoseconds, not clock ticks); the tree's total comes from
# its cgroup, so threads and processes that ended during a watch count there (as "ended").
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 1
runs=${2:-3}
idle_seconds=${IDLE_SECONDS:-60}
later_seconds=${LATER_SECONDS:-240}
exe="$build/vellorin"
[ -x "$exe" ] || { echo "bench: $exe is missing (make build)"; exit 1; }
# shellcheck source=bench/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
bench_require

bench_results idle

# One line per live thread of the tree: "PROCESS:THREAD NANOSECONDS", the main thread of a
# process named "(main)", threads of the same name in one process added up.
thread_times() {
  local pid task name
  while read -r pid; do
    local process
    process=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    for task in /proc/"$pid"/task/*; do
      name=$(cat "$task/comm" 2>/dev/null) || continue
      [ "${task##*/}" = "$pid" ] && name="(main)"
      echo "$process:${name// /_} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)"
    done
  done <"$cgroup/cgroup.procs" | awk '{ t[$1] += $2 } END { for (k in t) print k, t[k] }' | sort
}

# watch WINDOW: records ms per minute of each thread and of the tree over IDLE_SECONDS.
watch() {
  local window=$1 base
  thread_times >"$work/before"
  base=$(cpu_ns)
  sleep "$idle_seconds"
  local total=$((($(cpu_ns) - base) * 60 / idle_seconds))
  thread_times >"$work/after"
  echo $((total / 1000000)) >>"$results/$window.tree"
  # Threads seen at both ends; what the tree used beyond them belongs to threads that ended.
  join "$work/before" "$work/after" | awk -v s="$idle_seconds" -v total="$total" -v dir="$results" -v w="$window" '
    { d = ($3 - $2) * 60 / s; sum += d; printf "%.1f\n", d / 1e6 >> (dir "/" w "." $1) }
    END { e = total - sum; printf "%.1f\n", (e > 0 ? e : 0) / 1e6 >> (dir "/" w ".ended") }'
}

for ((run = 1; run <= runs; run++)); do
  echo "bench: run $run of $runs" >&2
  session_start
  start_program vellorin --hidden
  wait_for 30 test -f "$XDG_DATA_HOME/com.vellorin.app/vellorin.db" || { echo "bench: Vellorin did not start"; exit 1; }
  cpu_until_quiet "$(cpu_ns)" 10 >/dev/null
  watch first
  sleep "$later_seconds"
  watch later
  session_end
done

echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs of ${idle_seconds} s;" \
  "ms of CPU per minute, min/median/max"
echo
echo "| thread | right after the start | ${later_seconds} s later |"
echo "|---|---|---|"
row() { echo "| $1 | $(stats_of "$results/first.$2") | $(stats_of "$results/later.$2") |"; }
row "whole tree (cgroup)" tree
for file in "$results"/first.* "$results"/later.*; do
  name=${file##*/}
  echo "${name#*.}"
done | sort -u | grep -vx -e tree -e ended | while read -r thread; do
  # Threads that never reach 0.5 ms per minute in any run are left out.
  if cat "$results/first.$thread" "$results/later.$thread" 2>/dev/null | awk '$1 >= 0.5 { found = 1 } END { exit !found }'; then
    row "$thread" "$thread"
  fi
done
row "threads that ended during the watch" ended
