#!/usr/bin/env bash
# The CPU that one move of the History selection (Down or Up) costs the program's whole process
# tree, and how long the tree stays busy after Down is let go when it was held.
#
#   bench/selection_cpu.sh [BUILD_DIR] [ROWS...]          defaults: build, 6 200
#
# Run by hand, as root (cpuacct cgroups, network namespaces); CI does not run it. For each list
# size the program starts on its own Xvfb with openbox and a tray, with ROWS short texts in its
# history, and its window shown. The caret of the search box, which blinks while the window rests,
# is taken out of every figure: the CPU of the shown window at rest, measured over REST_SECONDS
# (default 10), is subtracted from each move, for as long as the move was given. MOVES (default 50) moves are made, Down and Up in turn, each given
# MOVE_MS (default 500) to be done with; their figures are min/median/max, for the whole tree
# (from its cgroup); for the program's own process and the page's process the mean over all the
# moves, their rest included (from their clock ticks). Then Down is held for HOLD_SECONDS (default 3) by the X server's key repeat,
# HOLDS (default 3) times: the figure is how long after the release the window last changed on
# the screen (`vellorin_screen_settle`, built with the program, below the search field).
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 1
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(6 200)
moves=${MOVES:-50}
move_ms=${MOVE_MS:-500}
rest_seconds=${REST_SECONDS:-10}
hold_seconds=${HOLD_SECONDS:-3}
holds=${HOLDS:-3}
exe="$build/vellorin"
screen_settle="$build/vellorin_screen_settle"
for tool in "$exe" "$screen_settle"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing (make build)"; exit 1; }
done
# shellcheck source=bench/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
bench_require xdotool sqlite3
bench_results selection

db() { echo "$XDG_DATA_HOME/com.vellorin.app/vellorin.db"; }
shown() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -q .; }
# CPU of one process of the tree in ms, the threads that ended included (in clock ticks).
process_ms() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.0f\n", ($14 + $15) * 1000 / hz }' "/proc/$1/stat" 2>/dev/null; }
page_pid() {
  local pid
  while read -r pid; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && { echo "$pid"; return; }
  done <"$cgroup/cgroup.procs"
}
record() { echo "$2" >>"$results/$1"; } # record FIGURE VALUE
ms_of() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

# A session with ROWS short texts in the history and the window shown, quiet again.
prepare() { # prepare ROWS
  session_start
  start_program vellorin --hidden
  wait_for 30 test -s "$(db)" || { echo "bench: the program did not start"; exit 1; }
  sleep 1
  stop_program
  sqlite3 "$(db)" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
    INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
    SELECT 'text', printf('Short clip number %d, a line of a few words', i),
           printf('Short clip number %d, a line of a few words', i), printf('t:%016x', i),
           1000 + i, 1000 + i FROM n" || exit 1
  start_program vellorin --hidden
  wait_for 30 shown || { echo "bench: the program did not come up"; exit 1; }
  cpu_until_quiet "$(cpu_ns)" 2 >/dev/null
  xdotool mousemove 5 790 # off the window, so that no row follows the pointer
  xdotool key --clearmodifiers ctrl+shift+v
  wait_for 10 shown || { echo "bench: the window did not show"; exit 1; }
  cpu_until_quiet "$(cpu_ns)" 3 >/dev/null
}

measure() { # measure ROWS
  local rows=$1 tag="$1 rows" i key t0 rest_ns rest_ms tree elapsed page program_at page_at
  prepare "$rows"
  t0=$(now_ms)
  rest_ns=$(cpu_ns)
  sleep "$rest_seconds"
  rest_ns=$(($(cpu_ns) - rest_ns))
  rest_ms=$(($(now_ms) - t0))
  record "$tag.rest" "$(awk -v ns="$rest_ns" -v ms="$rest_ms" 'BEGIN { printf "%.1f", ns / ms * 60000 / 1e6 }')"
  page=$(page_pid)
  program_at=$(process_ms "$app_pid") page_at=$(process_ms "$page")
  for ((i = 0; i < moves; i++)); do
    key=Down
    ((i % 2)) && key=Up
    tree=$(cpu_ns)
    t0=$(now_ms)
    xdotool key "$key"
    sleep "$(awk -v ms="$move_ms" 'BEGIN { print ms / 1000 }')"
    elapsed=$(($(now_ms) - t0))
    tree=$(($(cpu_ns) - tree - rest_ns * elapsed / rest_ms))
    record "$tag.move" "$(ms_of "$tree")"
  done
  # The whole run of moves, rest included, for the two processes: a mean per move.
  record "$tag.program" "$(awk -v a="$program_at" -v b="$(process_ms "$app_pid")" -v n="$moves" 'BEGIN { printf "%.1f", (b - a) / n }')"
  record "$tag.page" "$(awk -v a="$page_at" -v b="$(process_ms "$page")" -v n="$moves" 'BEGIN { printf "%.1f", (b - a) / n }')"
  local h watcher first last released
  for ((h = 0; h < holds; h++)); do
    xdotool keydown Down
    sleep "$hold_seconds"
    # The window below the search field (whose caret blinks), watched from just before the release
    # until it has been still for 400 ms.
    "$screen_settle" 30 400 0 25 100 100 >"$work/settle" 2>>"$work/program.log" &
    watcher=$!
    wait_for 10 grep -qs watching "$work/settle" || { echo "bench: the screen watcher did not start"; exit 1; }
    xdotool keyup Down
    released=$(now_ms)
    if wait "$watcher" && read -r first last < <(tail -1 "$work/settle"); then
      record "$tag.settle" $((last > released ? last - released : 0))
    else
      record "$tag.settle" 0
    fi
    # Back to the top for the next hold: a show selects the first row.
    xdotool key --clearmodifiers ctrl+shift+v
    sleep 0.5
    xdotool key --clearmodifiers ctrl+shift+v
    cpu_until_quiet "$(cpu_ns)" 2 >/dev/null
  done
  session_end
}

for rows in "${sizes[@]}"; do measure "$rows"; done

echo "Selection moves (min/median/max; $moves moves of $move_ms ms each, less the shown window's"
echo "rest over a $rest_seconds s baseline):"
for rows in "${sizes[@]}"; do
  tag="$rows rows"
  echo "  $tag: tree $(stats_of "$results/$tag.move") ms per move" \
    "(of which, on average and with the rest, the program $(cat "$results/$tag.program") ms, the page's process $(cat "$results/$tag.page") ms);" \
    "rest $(stats_of "$results/$tag.rest") ms per minute;" \
    "Down held ${hold_seconds} s: last change $(stats_of "$results/$tag.settle") ms after the release ($holds holds)"
done
