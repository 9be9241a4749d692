#!/usr/bin/env bash
# Vellorin next to CopyQ (Debian's package, installed when missing and measured from outside
# only) and next to the floor (bench/tools/webkit_floor.cpp: one web view with Vellorin's own
# engine settings and a page as big as Vellorin's), each on a private X server with its own
# home, session bus and network namespace, over repeated runs. Prints, per figure,
# min/median/max for each and how far Vellorin's median is above the floor's.
#
#   bench/side_by_side.sh [BUILD_DIR] [RUNS]          defaults: build, 3
#
# Run by hand (as root: it installs the peer, makes cpuacct cgroups and network namespaces); CI
# does not run it. CPU figures are the CPU time of each program's whole process tree (user +
# system, its helper processes included, taken from a cgroup of its own), not wall time, so that
# other work on the machine disturbs them less. Memory figures are the PSS of the tree, taken
# only while no other engine process runs on the machine (it would share library pages and
# lower the PSS), and the tree's physical pages counted once each. Idle CPU is read minute by
# minute from the launch; IDLE_MINUTES (default 5) sets how many; the minutes from the third
# on are the settled ones. PROGRAMS (default "vellorin copyq floor floor_monitor") sets which
# programs run; floor_monitor is the floor with the engine's system-wide memory monitor on, its
# default, which Vellorin and the floor turn off. A program that does not start is started once more (the
# report says so); when that fails too, the rest of that run of that program is left out and the
# other runs' figures stay.
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 1
runs=${2:-3}
idle_minutes=${IDLE_MINUTES:-5}
exe="$build/vellorin"
[ -x "$exe" ] || { echo "bench: $exe is missing (make build)"; exit 1; }
floor_exe="$build/vellorin_webkit_floor"
resident_tool="$build/vellorin_resident_pages"
# The floor's page is as big as Vellorin's: its document, scripts and style sheets.
page_dist="$(cd "$(dirname "${BASH_SOURCE[0]}")/../ui/dist" && pwd)"
page_bytes=$(cat "$page_dist"/index.html "$page_dist"/assets/*.js "$page_dist"/assets/*.css 2>/dev/null | wc -c)
((page_bytes > 0)) || { echo "bench: $page_dist holds no page (make build)"; exit 1; }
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
for tool in "$first_frame" "$screen_settle" "$owner_tool" "$floor_exe" "$resident_tool"; do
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
# Sleeps until MS milliseconds after START_MS.
sleep_until() { # sleep_until START_MS MS
  local left=$(($1 + $2 - $(now_ms)))
  ((left > 0)) && sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))"
  true
}
# The CPU of a key, in ms: the tree's CPU over a window from the key (at least 3 s, and 2 s past
# the moment the screen settled), less its CPU over as long a window right after, at rest in the
# state that the key left (a shown window's cost at rest changes with the state of its text
# field: an engine's caret that blinks in one state and not in another).
key_cpu_since() { # key_cpu_since BASE_NS START_MS SETTLED_MS
  local window=3000 middle
  (($3 - $2 + 2000 > window)) && window=$(($3 - $2 + 2000))
  sleep_until "$2" "$window"
  middle=$(cpu_ns)
  sleep_until "$2" $((2 * window))
  echo $(((2 * middle - $1 - $(cpu_ns)) / 1000000))
}
# Presses KEYS in the shown window; records the time until the window below its top quarter (the
# search field stays out) has stopped changing, and the CPU of the tree for the keys (see
# key_cpu_since). A key that changes nothing below the field is noted, not timed.
time_keys() { # time_keys PROGRAM TIME_FIGURE CPU_FIGURE KEYS...
  local program=$1 time_figure=$2 cpu_figure=$3 watcher start first last base settled
  shift 3
  "$screen_settle" 60 400 0 25 100 100 >"$work/settle" 2>>"$work/program.log" &
  watcher=$!
  wait_for 10 grep -qs watching "$work/settle" || { note "the screen watcher did not start"; return 1; }
  base=$(cpu_ns)
  start=$(now_ms)
  xdotool key --clearmodifiers "$@"
  if wait "$watcher" && read -r first last < <(tail -1 "$work/settle"); then
    record "$program" $((last - start)) "$time_figure"
    settled=$last
  else
    note "$program: nothing changed on the screen after the keys $* in run $run"
    settled=$(now_ms)
  fi
  if [ -n "$cpu_figure" ]; then
    record "$program" "$(key_cpu_since "$base" "$start" "$settled")" "$cpu_figure"
  else
    sleep 1
  fi
}
# A key typed and taken back again, REPEATS times: each changes the rows shown.
key_pairs() { # key_pairs PROGRAM KEY TIME_FIGURE CPU_FIGURE CLEAR_FIGURE REPEATS
  local i
  for ((i = 0; i < $6; i++)); do
    time_keys "$1" "$3" "$4" "$2"
    time_keys "$1" "$5" "" BackSpace
  done
}
# Idle CPU by minute from the launch, for MINUTES minutes: idle_min1 (which holds the start),
# idle_min2, and idle_settled for each minute from the third on. Then the memory at rest.
idle_by_minute() { # idle_by_minute PROGRAM MINUTES
  local minute before=0 now wait_ms others
  for ((minute = 1; minute <= $2; minute++)); do
    wait_ms=$((launched_ms + minute * 60000 - $(now_ms)))
    ((wait_ms > 0)) && sleep "$((wait_ms / 1000)).$(printf '%03d' $((wait_ms % 1000)))"
    now=$(cpu_ns)
    case $minute in
      1) record "$1" $(((now - before) / 1000000)) idle_min1 ;;
      2) record "$1" $(((now - before) / 1000000)) idle_min2 ;;
      *) record "$1" $(((now - before) / 1000000)) idle_settled ;;
    esac
    before=$now
  done
  others=$(other_web_processes)
  if ((others == 0)); then
    record "$1" $(($(pss_kib) / 1024)) mem_idle
  else
    # Shared library pages with them: a lower figure, kept apart.
    record "$1" $(($(pss_kib) / 1024)) mem_idle_shared
    note "$1: PSS at rest taken while $others engine processes of other programs ran in run $run"
  fi
  record "$1" $(($(resident_kib) / 1024)) mem_resident
}

record() { echo "$2" >>"$results/$1.$3"; } # record PROGRAM VALUE FIGURE

# --- What each program is asked to do ----------------------------------------------------------------
db() { echo "$XDG_DATA_HOME/com.vellorin.app/vellorin.db"; }
ready() {
  case $1 in
    vellorin) [ -f "$(db)" ] && [ -n "$(visible_windows)" ] ;;
    copyq) in_program_netns copyq count >/dev/null 2>&1 ;;
    floor*) xdotool search --pid "$app_pid" >/dev/null 2>&1 ;;
  esac
}
start_hidden() {
  local try
  for try in 1 2; do
    case $1 in
      vellorin) start_program vellorin --hidden ;;
      copyq) start_program copyq ;;
      floor*) start_program "$1" --hidden ;;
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
    floor*) start_program "$1" ;;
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
# for big texts, with a "w" after the number of every fourth, or random letters g..v for short
# ones. So a key changes the rows shown either way: at 10,000 clips "7" keeps the clips whose
# number holds it and "w" none; at 200 big clips "w" keeps a quarter and "g" none.
fill_history() { # fill_history PROGRAM COUNT SIZE
  local program=$1 count=$2 size=$3 i
  case $program in
    vellorin)
      sqlite3 "$(db)" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
        INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
        SELECT 'text', printf('%d %s', i, CASE WHEN $size > 1000 AND i % 4 = 0 THEN 'w ' ELSE '' END)
                       || substr($(random_part "hex(randomblob(($size + 1) / 2))" "$size"), 1, $size),
               printf('filled clip %d', i), printf('t:%016x', i), 1000 + i, 1000 + i FROM n" ;;
    copyq)
      if ((size > 1000)); then
        for ((i = 1; i <= count; i++)); do
          { printf '%d ' "$i"; ((i % 4 == 0)) && printf 'w '; head -c $((size / 2)) /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c "$size"; } |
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
  idle_by_minute "$program" "$idle_minutes"
  for i in 1 2 3 4 5; do one_capture "$program" 200 capture_small reload_share; done
  for i in $(seq 20); do capture_latency "$program"; done
  history_limit "$program" 10000
  fill_history "$program" 10000 60
  stop_program
  start_hidden "$program" || { session_end; return 1; }
  cpu_until_quiet "$(cpu_ns)" 5 >/dev/null
  for i in 1 2 3 4 5; do one_capture "$program" 200 capture_10k; done
  [ "$program" = vellorin ] && record "$program" "$(list_query_ms)" list_query
  # Search as you type: a key that keeps some clips, one that keeps none, each cleared again.
  show_window "$program"
  sleep 3
  key_pairs "$program" 7 key_10k key_cpu_10k clear_10k 3
  key_pairs "$program" w key_none_10k key_cpu_none_10k clear_10k 3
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
  sleep 3
  # The first search after the history was filled from outside (Vellorin then reads each
  # content whole once), then the keys as above.
  time_keys "$program" key_first_big key_cpu_first_big g
  time_keys "$program" clear_big "" BackSpace
  key_pairs "$program" w key_big key_cpu_big clear_big 2
  key_pairs "$program" g key_none_big key_cpu_none_big clear_big 2
  time_keys "$program" select_big "" Down
  time_keys "$program" select_big "" Down
  hide_window "$program"
  cpu_until_quiet "$(cpu_ns)" 10 >/dev/null
  record "$program" $((before / 1024)) mem_big_start
  record "$program" $(($(pss_kib) / 1024)) mem_after_hide
  session_end
}

# --- One run of the floor: what the engine costs with nothing of the program's own --------------
run_floor() {
  local program=$1 base start
  session_start
  start_hidden "$program" || { session_end; return 1; }
  record "$program" "$(cpu_until_quiet 0 10)" start_cpu
  idle_by_minute "$program" "$idle_minutes"
  session_end
  [ "$program" = floor ] || return 0
  # Shown, with its text field focused: its first frame and the CPU of a key typed into the field
  # and taken back (no list to change).
  session_start
  time_first_frame "$program" || { session_end; return 1; }
  sleep 3
  for i in 1 2 3; do
    base=$(cpu_ns)
    start=$(now_ms)
    xdotool key --clearmodifiers 7
    record "$program" "$(key_cpu_since "$base" "$start" "$start")" key_cpu_10k
    xdotool key --clearmodifiers BackSpace
    sleep 1
  done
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
  for program in ${PROGRAMS:-vellorin copyq floor floor_monitor}; do
    echo "bench: run $run of $runs: $program" >&2
    case $program in
      floor*) run_floor "$program" || true ;;
      *) run_program "$program" || true ;;
    esac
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
# How far Vellorin's median is above the floor's.
above_floor() {
  local a f
  a=$(median vellorin "$1")
  f=$(median floor "$1")
  if [ -n "$a" ] && [ -n "$f" ]; then awk -v a="$a" -v f="$f" 'BEGIN { printf "%+g", a - f }'; else echo "—"; fi
}
echo "| figure | Vellorin | CopyQ | floor | Vellorin − floor | goal |"
echo "|---|---|---|---|---|---|"
row() { echo "| $1 | $(stats vellorin "$2") | $(stats copyq "$2") | $(stats floor "$2") | $(above_floor "$2") | $3 |"; }
percentile() { # percentile PROGRAM FIGURE P
  [ -s "$results/$1.$2" ] || { echo "—"; return; }
  sort -g "$results/$1.$2" | awk -v p="$3" '{ v[NR] = $1 } END { i = int((NR - 1) * p / 100 + 0.999999); print v[i + 1] }'
}
row "start, empty history, CPU of the tree until quiet, ms" start_cpu "—"
row "idle, window hidden: first minute from the launch (the start included), CPU ms" idle_min1 "—"
row "idle: second minute, CPU ms" idle_min2 "—"
row "idle: each minute from the third on (settled), CPU ms" idle_settled "≤ 30"
row "memory at rest: PSS of the tree, no other engine process running, MiB" mem_idle "≤ 110"
row "  ... the same while other engine processes ran on the machine (shared pages), MiB" mem_idle_shared "—"
row "memory at rest: the tree's distinct resident pages, MiB" mem_resident "—"
row "start to the window's content drawn, ms" start_drawn "≤ 800"
row "time the shown window stayed blank, ms" blank_ms "0"
row "10,000 clips: key that keeps some clips (\"7\") to the list drawn, ms" key_10k "≤ 150"
row "  ... CPU of the tree per key, net of the rest after it, ms (floor: a key typed in its field)" key_cpu_10k "≤ 100"
row "10,000 clips: key that keeps none (\"w\") to the list drawn, ms" key_none_10k "≤ 150"
row "  ... CPU of the tree per key, net of the rest after it, ms" key_cpu_none_10k "≤ 100"
row "10,000 clips: search cleared to the list drawn, ms" clear_10k "—"
row "200 clips of 2 MiB: first search after the history was filled from outside (\"g\"), ms" key_first_big "—"
row "  ... its CPU, ms" key_cpu_first_big "—"
row "200 clips of 2 MiB: key that keeps a quarter (\"w\") to the list drawn, ms" key_big "≤ 150"
row "  ... CPU of the tree per key, net of the rest after it, ms" key_cpu_big "≤ 150"
row "200 clips of 2 MiB: key that keeps none (\"g\") to the list drawn, ms" key_none_big "≤ 150"
row "  ... CPU of the tree per key, net of the rest after it, ms" key_cpu_none_big "≤ 150"
row "200 clips of 2 MiB: search cleared to the list drawn, ms" clear_big "—"
row "first show of the 200 big clips: shortcut to content drawn, ms" first_show "≤ 300"
row "  ... of which shown blank, ms" first_show_blank "0"
row "selecting a 2 MiB clip to its whole text shown, ms" select_big "≤ 300"
row "start, 200 clips of 2 MiB, CPU of the tree until quiet, ms" start_cpu_big "within 1,000 of the empty start"
row "capture latency: new owner to the first request, ms" capture_latency "median ≤ 150"
echo "| capture latency, p99 (p50), ms | $(percentile vellorin capture_latency 99) ($(percentile vellorin capture_latency 50)) | $(percentile copyq capture_latency 99) ($(percentile copyq capture_latency 50)) | — | — | p99 ≤ 250 |"
row "one capture, 200 clips of 2 MiB in the history (hidden), CPU of the tree, ms" capture_big "under 150"
row "PSS growth over 5 such captures, MiB" mem_growth "under 100"
row "PSS with the 200 big clips at start, MiB" mem_big_start "—"
row "PSS after showing and hiding the window again, MiB" mem_after_hide "near the start figure"
row "one capture with 10,000 clips, CPU of the tree, ms" capture_10k "under 30"
row "list statement at 10,000 clips, ms" list_query "under 5"
row "one ordinary capture, CPU of the tree, ms" capture_small "—"
row "of which the hidden page's process, ms" reload_share "near 0"
if [[ " ${PROGRAMS:-floor_monitor} " == *" floor_monitor "* ]]; then
  echo
  echo "The floor with the engine's memory monitor on (its default), against the floor with it off:"
  echo
  echo "| figure | floor, monitor off | floor, monitor on |"
  echo "|---|---|---|"
  for figure in start_cpu idle_min1 idle_min2 idle_settled mem_idle mem_idle_shared mem_resident; do
    echo "| $figure | $(stats floor "$figure") | $(stats floor_monitor "$figure") |"
  done
fi
left=$(find "$cpuacct" -maxdepth 1 -name "vellorin-bench.$$.*" | wc -l)
echo
echo "cpuacct cgroups of this run left behind: $left (those of processes not stopped are removed on exit)"
