#!/usr/bin/env bash
# Vellorin next to CopyQ (Debian's package, installed when missing and measured from outside
# only), each on a private X server with its own home, session bus and network namespace, over
# repeated runs. Prints, per figure, min/median/max for both programs and the ratio of medians.
#
#   bench/side_by_side.sh [BUILD_DIR] [RUNS]          defaults: build, 3
#
# Run by hand (as root: it installs the peer, makes cpuacct cgroups and network namespaces); CI
# does not run it. CPU figures are the CPU time of each program's whole process tree (user +
# system, its helper processes included, taken from a cgroup of its own), not wall time, so that
# other work on the machine disturbs them less. Memory figures are the PSS of the tree.
# IDLE_SECONDS (default 60) sets how long the idle CPU is watched; PROGRAMS (default
# "vellorin copyq") which programs run. A program that does not start is started once more (the
# report says so); when that fails too, the rest of that run of that program is left out and the
# other runs' figures stay.
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 1
runs=${2:-3}
idle_seconds=${IDLE_SECONDS:-60}
exe="$build/vellorin"
[ -x "$exe" ] || { echo "bench: $exe is missing (make build)"; exit 1; }
# shellcheck source=bench/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
[ "$(id -u)" = 0 ] || { echo "bench: run as root"; exit 1; }
if [[ " ${PROGRAMS:-copyq} " == *" copyq "* ]] && ! command -v copyq >/dev/null; then
  echo "bench: installing copyq from Debian"
  apt-get install -y copyq >/dev/null || { echo "bench: cannot install copyq"; exit 1; }
fi
bench_require xclip xdotool sqlite3 nsenter

bench_results bench

visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null; }
first_frame="$build/vellorin_first_frame"
screen_settle="$build/vellorin_screen_settle"
owner_tool="$build/tests/linux/vellorin_scripted_owner"
for tool in "$first_frame" "$screen_settle" "$owner_tool"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing (make build)"; exit 1; }
done
notes="$results/notes"
: >"$notes"
note() { echo "bench: $*" >&2; echo "$*" >>"$notes"; }
# Runs ACTION while the first-frame watcher looks at the screen; sets `elapsed` (from the action
# until the content is drawn) and `blank` (how long the mapped window stayed blank).
watch_first_frame() { # watch_first_frame ACTION...
  local watcher start mapped drawn blank_looks
  "$first_frame" 30 >"$work/first_frame" 2>>"$work/program.log" &
  watcher=$!
  wait_for 10 grep -qs watching "$work/first_frame" || { note "the first-frame watcher did not start"; return 1; }
  start=$(now_ms)
  "$@"
  wait "$watcher" && read -r mapped drawn blank_looks < <(tail -1 "$work/first_frame") || return 1
  elapsed=$((drawn - start))
  blank=$((drawn - mapped))
}
# Starts the program with its window shown; records the time from the start until its content is
# drawn, as the screen shows it, and how long the window was shown blank.
time_first_frame() { # time_first_frame PROGRAM
  if watch_first_frame start_shown "$1"; then
    record "$1" "$elapsed" start_drawn
    record "$1" "$blank" blank_ms
  else
    note "$1 showed no window within 30 s of its start in run $run"
    return 1
  fi
}
# Shows the hidden window with the program's own shortcut or command; the same two figures.
time_first_show() { # time_first_show PROGRAM
  if watch_first_frame show_window "$1"; then
    record "$1" "$elapsed" first_show
    record "$1" "$blank" first_show_blank
  else
    record "$1" 30000 first_show
  fi
}
# Presses KEYS in the shown window; records the time until the window below its top quarter (the
# search field, whose caret blinks, stays out) has stopped changing, and the CPU of the tree for
# the keys: its CPU until quiet again, less what the shown window costs at rest (its caret blinks)
# over as long, measured over the two seconds before.
time_keys() { # time_keys PROGRAM TIME_FIGURE CPU_FIGURE KEYS...
  local program=$1 time_figure=$2 cpu_figure=$3 watcher start first last base rest_ns rest_ms total
  shift 3
  rest_ns=$(cpu_ns)
  rest_ms=$(now_ms)
  sleep 2
  rest_ns=$(($(cpu_ns) - rest_ns))
  rest_ms=$(($(now_ms) - rest_ms))
  "$screen_settle" 60 400 0 25 100 100 >"$work/settle" 2>>"$work/program.log" &
  watcher=$!
  wait_for 10 grep -qs watching "$work/settle" || { note "the screen watcher did not start"; return 1; }
  base=$(cpu_ns)
  start=$(now_ms)
  xdotool key --clearmodifiers "$@"
  if wait "$watcher" && read -r first last < <(tail -1 "$work/settle"); then
    record "$program" $((last - start)) "$time_figure"
  else
    note "$program: nothing changed on the screen after the keys $*"
  fi
  if [ -n "$cpu_figure" ]; then
    total=$(cpu_until_quiet "$base" 2)
    record "$program" $((total - rest_ns * ($(now_ms) - start) / rest_ms / 1000000)) "$cpu_figure"
  fi
  cpu_until_quiet "$(cpu_ns)" 1 >/dev/null
}

record() { echo "$2" >>"$results/$1.$3"; } # record PROGRAM VALUE FIGURE

# --- What each program is asked to do ----------------------------------------------------------------
db() { echo "$XDG_DATA_HOME/com.vellorin.app/vellorin.db"; }
ready() {
  case $1 in
    vellorin) [ -f "$(db)" ] && [ -n "$(visible_windows)" ] ;;
    copyq) in_program_netns copyq count >/dev/null 2>&1 ;;
  esac
}
start_hidden() {
  local try
  for try in 1 2; do
    case $1 in
      vellorin) start_program vellorin --hidden ;;
      copyq) start_program copyq ;;
    esac
    wait_for 30 ready "$1" && return 0
    stop_program
    if ((try == 1)); then
      note "$1 did not start in run $run (its output: $(tail -c 300 "$work/program.log" | tr '\n' ' ')); started once more"
    else
      note "$1 did not start a second time in run $run; the rest of that run is left out"
    fi
  done
  return 1
}
start_shown() {
  case $1 in
    vellorin) start_program vellorin ;;
    copyq) start_program copyq --start-server show ;;
  esac
}
show_window() {
  case $1 in
    vellorin) xdotool key --clearmodifiers ctrl+shift+v ;;
    copyq) in_program_netns copyq show ;;
  esac
}
hide_window() {
  case $1 in
    vellorin) xdotool key Escape ;;
    copyq) in_program_netns copyq hide ;;
  esac
}
history_limit() { # the peer keeps 200 items unless told otherwise
  case $1 in
    vellorin) sqlite3 "$(db)" "INSERT OR REPLACE INTO settings VALUES ('settings', '{\"historyLimit\":$2}')" ;;
    copyq) in_program_netns copyq config maxitems "$2" >/dev/null ;;
  esac
}
# The SQL of the random part of a filled text: HEX as it is for big texts, its digits made letters
# for short ones.
random_part() { # random_part HEX SIZE
  local sql=$1 digit letters=ghijklmnop
  if (($2 <= 1000)); then
    for digit in 0 1 2 3 4 5 6 7 8 9; do sql="replace($sql, '$digit', '${letters:digit:1}')"; done
  fi
  echo "$sql"
}
# COUNT texts of about SIZE bytes each, all different: the clip's number, then random hex digits
# for big texts, so that a digit searched for is found near the start of each, or random letters
# g..v for short ones, so that a digit typed in the search keeps only the clips whose number holds
# it and the list shown changes.
fill_history() { # fill_history PROGRAM COUNT SIZE
  local program=$1 count=$2 size=$3 i
  case $program in
    vellorin)
      sqlite3 "$(db)" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
        INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
        SELECT 'text', printf('%d ', i) || substr($(random_part "hex(randomblob(($size + 1) / 2))" "$size"), 1, $size),
               printf('filled clip %d', i), printf('t:%016x', i), 1000 + i, 1000 + i FROM n" ;;
    copyq)
      if ((size > 1000)); then
        for ((i = 1; i <= count; i++)); do
          { printf '%d ' "$i"; head -c $((size / 2)) /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c "$size"; } |
            in_program_netns copyq add - >/dev/null
        done
      else
        # Batches of 500 arguments, made by one awk each rather than a process per text.
        for ((i = 1; i <= count; i += 500)); do
          local batch=()
          mapfile -t batch < <(awk -v from="$i" -v to="$count" -v size="$size" -v seed="$RANDOM" 'BEGIN {
            srand(seed)
            for (j = from; j < from + 500 && j <= to; j++) {
              text = j " "
              while (length(text) < size) text = text substr("ghijklmnopqrstuv", int(rand() * 16) + 1, 1)
              print substr(text, 1, size)
            }
          }')
          in_program_netns copyq add -- "${batch[@]}" >/dev/null
        done
      fi ;;
  esac
}
# A new text of about SIZE bytes, without digits: the copies stay out of a search for a digit, so
# that such a search changes the rows shown at the top of the list.
clip_text() { # clip_text SIZE
  { printf 'copied %s ' "$RANDOM$RANDOM"; head -c $(($1 / 2)) /dev/urandom | od -An -tx1 | tr -d ' \n'; } |
    tr 0-9 g-p | head -c "$1"
}
copier=""
copy_text_of_size() {
  [ -n "$copier" ] && kill "$copier" 2>/dev/null && wait "$copier" 2>/dev/null
  clip_text "$1" >"$work/clip.txt"
  xclip -selection clipboard -quiet -i "$work/clip.txt" >/dev/null 2>&1 &
  copier=$!
  pids+=($copier)
}
# From the moment a new owner holds the clipboard until the program first asks it for anything,
# for one copy of a short text.
capture_latency() { # capture_latency PROGRAM
  local owner owned request
  clip_text 60 >"$work/owned.txt"
  "$owner_tool" --stamp UTF8_STRING <"$work/owned.txt" >"$work/owner.out" 2>>"$work/program.log" &
  owner=$!
  if wait_for 5 grep -qs '^request' "$work/owner.out"; then
    sleep 0.5 # the program has read it whole, and the owner's lines are written out
    owned=$(awk '/^owned [0-9]+$/ { print $2; exit }' "$work/owner.out")
    request=$(awk '/^request [0-9]+$/ { print $2; exit }' "$work/owner.out")
    if [ -n "$owned" ] && [ -n "$request" ]; then
      record "$1" $((request - owned)) capture_latency
    else
      note "$1: the scripted owner's stamps are incomplete ($(head -c 200 "$work/owner.out" | tr '\n' ' '))"
    fi
  else
    note "$1 did not read a copy within 5 s"
  fi
  kill "$owner" 2>/dev/null
  wait "$owner" 2>/dev/null
  sleep 0.3
}

# CPU of the tree for one copy of a text of SIZE bytes, until it is quiet again.
one_capture() { # one_capture PROGRAM SIZE FIGURE [WEB_FIGURE]
  local base web_base
  base=$(cpu_ns)
  web_base=$(web_process_cpu_ns)
  copy_text_of_size "$2"
  record "$1" "$(cpu_until_quiet "$base" 2)" "$3"
  if [ -n "${4:-}" ] && [ "$1" = vellorin ]; then
    record "$1" $((($(web_process_cpu_ns) - web_base) / 1000000)) "$4"
  fi
}
list_query_ms() { # the history list's own statement with an empty search, on the program's file
  local times
  times=$(printf '%s\n' ".timer on" \
    "SELECT id, kind, '', preview, image_path, width, height, pinned, created_at, last_used_at, use_count
       FROM clips ORDER BY pinned DESC, last_used_at DESC LIMIT 200;" |
    sqlite3 "$(db)" | grep '^Run Time' | tail -1)
  awk '{ printf "%.1f\n", ($6 + $8) * 1000 }' <<<"$times"
}

# --- One run of one program -------------------------------------------------------------------------
run_program() {
  local program=$1 i base before

  # Idle after start, ordinary copies, then a history of 10,000 clips.
  session_start
  start_hidden "$program" || { session_end; return 1; }
  record "$program" "$(cpu_until_quiet 0 10)" start_cpu
  record "$program" $(($(pss_kib) / 1024)) mem_idle
  base=$(cpu_ns)
  sleep "$idle_seconds"
  record "$program" $((($(cpu_ns) - base) * 60 / idle_seconds / 1000000)) idle_cpu
  for i in 1 2 3 4 5; do one_capture "$program" 200 capture_small reload_share; done
  for i in $(seq 20); do capture_latency "$program"; done
  history_limit "$program" 10000
  fill_history "$program" 10000 60
  stop_program
  start_hidden "$program" || { session_end; return 1; }
  cpu_until_quiet "$(cpu_ns)" 5 >/dev/null
  for i in 1 2 3 4 5; do one_capture "$program" 200 capture_10k; done
  [ "$program" = vellorin ] && record "$program" "$(list_query_ms)" list_query
  # Search as you type: one character, then the search cleared again.
  show_window "$program"
  cpu_until_quiet "$(cpu_ns)" 3 >/dev/null
  for i in 1 2 3; do
    time_keys "$program" key_10k key_cpu_10k 7
    time_keys "$program" clear_10k "" BackSpace
  done
  session_end

  # Start with the window shown.
  session_start
  time_first_frame "$program" || { stop_program; time_first_frame "$program"; }
  session_end

  # 200 clips of 2 MiB: copies while hidden, then one showing of the window.
  session_start
  start_hidden "$program" || { session_end; return 1; }
  history_limit "$program" 10000
  fill_history "$program" 200 2097152
  stop_program
  start_hidden "$program" || { session_end; return 1; }
  # the page's first list is sent while hidden too
  record "$program" "$(cpu_until_quiet 0 10)" start_cpu_big
  before=$(pss_kib)
  local peak=$before
  for i in 1 2 3 4 5; do
    one_capture "$program" 2000000 capture_big
    local now
    now=$(pss_kib)
    ((now > peak)) && peak=$now
  done
  record "$program" $(((peak - before) / 1024)) mem_growth
  time_first_show "$program"
  base=$(cpu_ns)
  cpu_until_quiet "$base" 3 >/dev/null
  time_keys "$program" key_big key_cpu_big 7
  time_keys "$program" clear_big "" BackSpace
  time_keys "$program" select_big "" Down
  time_keys "$program" select_big "" Down
  hide_window "$program"
  cpu_until_quiet "$(cpu_ns)" 10 >/dev/null
  record "$program" $(((before) / 1024)) mem_big_start
  record "$program" $(($(pss_kib) / 1024)) mem_after_hide
  session_end
}

# --- The table -------------------------------------------------------------------------------------
stats() { stats_of "$results/$1.$2"; } # stats PROGRAM FIGURE
median() { local s; s=$(stats "$1" "$2"); [ "$s" = "—" ] && echo "" || cut -d/ -f2 <<<"$s"; }
ratio() {
  local a b
  a=$(median vellorin "$1")
  b=$(median copyq "$1")
  if [ -n "$a" ] && [ -n "$b" ] && awk -v b="$b" 'BEGIN { exit !(b > 0) }'; then
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }'
  else
    echo "—"
  fi
}

for ((run = 1; run <= runs; run++)); do
  for program in ${PROGRAMS:-vellorin copyq}; do
    echo "bench: run $run of $runs: $program" >&2
    run_program "$program" || true
  done
done

echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs; figures min/median/max"
echo
if [ -s "$notes" ]; then
  echo "What went wrong on the way:"
  sed 's/^/- /' "$notes"
  echo
fi
echo "| figure | Vellorin | CopyQ | ratio | goal |"
echo "|---|---|---|---|---|"
row() { echo "| $1 | $(stats vellorin "$2") | $(stats copyq "$2") | $(ratio "$2") | $3 |"; }
percentile() { # percentile PROGRAM FIGURE P
  [ -s "$results/$1.$2" ] || { echo "—"; return; }
  sort -g "$results/$1.$2" | awk -v p="$3" '{ v[NR] = $1 } END { i = int((NR - 1) * p / 100 + 0.999999); print v[i + 1] }'
}
row "start, empty history, CPU of the tree until quiet, ms" start_cpu "—"
row "start, 200 clips of 2 MiB, CPU of the tree until quiet, ms" start_cpu_big "within 1,000 of the empty start"
row "first show of the 200 big clips: shortcut to content drawn, ms" first_show "≤ 300"
row "  ... of which shown blank, ms" first_show_blank "0"
row "keystroke to list shown, 10,000 clips, ms" key_10k "≤ 150"
row "  ... CPU of the tree per keystroke, ms" key_cpu_10k "≤ 100"
row "search cleared to list shown, 10,000 clips, ms" clear_10k "—"
row "keystroke to list shown, 200 clips of 2 MiB, ms" key_big "≤ 150"
row "  ... CPU of the tree per keystroke, ms" key_cpu_big "—"
row "search cleared to list shown, 200 clips of 2 MiB, ms" clear_big "—"
row "selecting a 2 MiB clip to its whole text shown, ms" select_big "≤ 300"
row "capture latency: new owner to the first request, ms" capture_latency "median ≤ 150"
echo "| capture latency, p99 (p50), ms | $(percentile vellorin capture_latency 99) ($(percentile vellorin capture_latency 50)) | $(percentile copyq capture_latency 99) ($(percentile copyq capture_latency 50)) | — | p99 ≤ 250 |"
row "one capture, 200 clips of 2 MiB in the history (hidden), CPU of the tree, ms" capture_big "under 150"
row "PSS growth over 5 such captures, MiB" mem_growth "under 100"
row "PSS with the 200 big clips at start, MiB" mem_big_start "—"
row "PSS after showing and hiding the window again, MiB" mem_after_hide "near the start figure"
row "one capture with 10,000 clips, CPU of the tree, ms" capture_10k "under 30"
row "list statement at 10,000 clips, ms" list_query "under 5"
row "one ordinary capture, CPU of the tree, ms" capture_small "—"
row "of which the hidden page's process, ms" reload_share "near 0"
row "idle CPU, window hidden, ms per minute" idle_cpu "≤ 30"
row "memory idle after start, PSS of the tree, MiB" mem_idle "≤ 110"
row "start to the window's content drawn, ms" start_drawn "≤ 800"
row "time the shown window stayed blank, ms" blank_ms "0"
