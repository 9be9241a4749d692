# What the scripts in bench/ share: a private session (X server, window manager, tray, bus, home)
# and the measured program in a cpuacct cgroup and a network namespace of its own, with the
# figures read from outside (CPU of the tree, PSS). Sourced; the caller sets `exe` (Vellorin's
# executable), calls `bench_require`, then `bench_results`.

# Stops the script unless it runs as root with the session's tools and TOOLS at hand; sets cpuacct.
bench_require() { # bench_require TOOL...
  [ "$(id -u)" = 0 ] || { echo "bench: run as root"; exit 1; }
  local tool
  for tool in Xvfb openbox trayer xwininfo dbus-daemon unshare "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is not installed (scripts/bootstrap installs it)"; exit 1; }
  done
  cpuacct=/sys/fs/cgroup/cpuacct
  [ -w "$cpuacct" ] || { echo "bench: $cpuacct is not writable; the CPU of a process tree cannot be measured"; exit 1; }
}

# Makes the folder `results` for the figures of the runs, and stops the program and the session's
# helpers and removes the folder when the script ends, however it ends.
bench_results() { # bench_results NAME
  results=$(mktemp -d "/tmp/vellorin-$1.XXXXXX")
  trap bench_on_exit EXIT
  trap 'exit 130' INT TERM
}
bench_on_exit() {
  stop_program
  stop_helpers
  rm -rf "$results"
  # Every cgroup that this script made goes, also one whose processes outlived their stop.
  local group
  for group in "$cpuacct"/vellorin-bench.$$.*; do
    [ -d "$group" ] && ! rmdir "$group" 2>/dev/null && echo "bench: cannot remove $group" >&2
  done
  true
}

pids=() # helpers of the current session, stopped by id
app_pid=""
cgroup=""

stop_helpers() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_for() { # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# --- One session: X server, window manager, tray, bus, home ---------------------------------------
session_start() {
  work=$(mktemp -d /tmp/vellorin-bench-session.XXXXXX)
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 20 test -s "$work/display" || { echo "bench: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
  wait_for 20 xwininfo -root >/dev/null 2>&1 || { echo "bench: Xvfb did not start"; exit 1; }
  # A bus on a path (not an abstract name) is reachable from the program's network namespace.
  dbus-daemon --session --nofork --address="unix:path=$work/bus" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 20 test -S "$work/bus" || { echo "bench: the session bus did not start"; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  # The text field's caret does not blink: at rest a shown window then costs next to nothing, and
  # the CPU of a key is not mixed with the caret's (GTK and its web views read this).
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-cursor-blink=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}
session_end() {
  stop_program
  stop_helpers
  rm -rf "$work"
}

# --- The measured program ---------------------------------------------------------------------------
# Started in a cpuacct cgroup of its own (so the CPU of every process it starts is counted, also
# after they exit) and in a network namespace of its own (so it meets no other instance of
# itself that the same user runs elsewhere on the machine).
start_program() { # start_program vellorin|copyq|floor|floor_monitor [ARGS...]
  local program=$1
  shift
  cgroup="$cpuacct/vellorin-bench.$$.$RANDOM"
  mkdir "$cgroup" || exit 1
  local command=("$exe" "$@")
  case $program in
    copyq) command=(copyq "$@") ;;
    floor) command=("$floor_exe" "$@" "$page_bytes") ;;
    # The floor with the engine's system-wide memory monitor on, as it is by default.
    floor_monitor) command=(env WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=0 "$floor_exe" "$@" "$page_bytes") ;;
  esac
  launched_ms=$(now_ms)
  bash -c 'echo $$ >"$1/cgroup.procs" && shift && exec unshare -n "$@"' _ "$cgroup" "${command[@]}" \
    >>"$work/program.log" 2>&1 &
  app_pid=$!
}
stop_program() {
  [ -n "$app_pid" ] || return 0
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  # What is left of the tree is asked to stop, then killed; the cgroup goes once it is empty.
  local pid signal deadline=$((SECONDS + 20))
  while [ -s "$cgroup/cgroup.procs" ] && ((SECONDS < deadline)); do
    signal=TERM
    ((deadline - SECONDS < 15)) && signal=KILL
    while read -r pid; do kill -s "$signal" "$pid" 2>/dev/null; done <"$cgroup/cgroup.procs"
    sleep 0.2
  done
  for _ in 1 2 3 4 5; do rmdir "$cgroup" 2>/dev/null && break; sleep 0.5; done
  app_pid=""
}
in_program_netns() { nsenter -t "$app_pid" -n "$@"; }

cpu_ns() { cat "$cgroup/cpuacct.usage"; }
pss_kib() {
  local pid total=0 kib
  while read -r pid; do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)
    total=$((total + ${kib:-0}))
  done <"$cgroup/cgroup.procs"
  echo "$total"
}
# The tree's memory in RAM with each physical page counted once, KiB (see bench/tools).
resident_kib() { "$resident_tool" $(cat "$cgroup/cgroup.procs"); }
# How many engine processes run on the machine outside the tree: they share library pages with
# it, which lowers its PSS.
other_web_processes() {
  local count=0 comm
  for comm in /proc/[0-9]*/comm; do
    [ "$(cat "$comm" 2>/dev/null)" = WebKitWebProces ] || continue
    grep -qx "${comm//[^0-9]/}" "$cgroup/cgroup.procs" 2>/dev/null || count=$((count + 1))
  done
  echo "$count"
}
web_process_cpu_ns() { # Vellorin's page process: the tree's process named WebKitWebProcess
  local pid
  while read -r pid; do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ]; then  # comm is cut at 15 characters
      awk '{ total += $1 } END { printf "%.0f\n", total }' /proc/"$pid"/task/*/schedstat 2>/dev/null
      return
    fi
  done <"$cgroup/cgroup.procs"
  echo 0
}

# Waits until the tree has used less than 20 ms of CPU in the last second (at least MIN seconds,
# at most 120) and prints the CPU it used since BASE, in ms.
cpu_until_quiet() { # cpu_until_quiet BASE_NS MIN_SECONDS
  local base=$1 min=$2 start=$SECONDS previous current
  previous=$(cpu_ns)
  sleep 1
  while :; do
    current=$(cpu_ns)
    if ((SECONDS - start >= min && current - previous < 20000000)) || ((SECONDS - start > 120)); then break; fi
    previous=$current
    sleep 1
  done
  echo $(((current - base) / 1000000))
}

# min/median/max of the numbers in FILE (one a line), or — when there are none.
stats_of() {
  [ -s "$1" ] || { echo "—"; return; }
  sort -g "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%g/%g/%g", v[1], m, v[NR] }'
}
