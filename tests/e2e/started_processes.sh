# The processes an end-to-end suite started, each known by its id and its start time (field 22 of
# /proc/PID/stat, in clock ticks since boot). By the end of a long suite the ids may have wrapped,
# so an id alone can name some other process: each is stopped only while it is still the one that
# was started.

started_ids=()
started_times=()

start_time_of() { # start_time_of PID: prints the process's start time; fails when there is none
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$stat" ] || return 1
  read -ra fields <<<"${stat##*) }" # the name in parentheses may hold blanks and parentheses
  echo "${fields[19]}"
}

# started PID [START_TIME]: records a process; the start time is read now unless it is given. A
# process already gone is not recorded.
started() {
  local since=${2:-}
  [ -n "$since" ] || since=$(start_time_of "$1") || return 0
  started_ids+=("$1")
  started_times+=("$since")
}

# still_started I: the I-th recorded process runs (or awaits its parent) as the one started.
still_started() { [ "$(start_time_of "${started_ids[$1]}")" = "${started_times[$1]}" ]; }

# Stops, newest first, each recorded process that is still the one started, and waits for those
# that are children of this shell.
stop_all() {
  local i stopped=()
  for ((i = ${#started_ids[@]} - 1; i >= 0; i--)); do
    still_started "$i" || continue
    kill "${started_ids[i]}" 2>/dev/null && stopped+=("${started_ids[i]}")
  done
  for i in "${stopped[@]}"; do wait "$i" 2>/dev/null || true; done
}
