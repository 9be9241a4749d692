#!/usr/bin/env bash
# The program's memory with a history of big clips: each showing of the window after a copy made
# while it was hidden brings a new list of 80 MiB into the page, and the earlier one must go, so
# that the memory comes back to where the first list left it once the window is hidden again.
source "$(dirname "$0")/../lib.sh" "$@"

clips=40 # of 2 MiB each

# The PSS of the program and the processes it started (the page's engine), in MiB.
tree_pss() {
  local pid total=0 kib
  for pid in "$app_pid" $(pgrep -P "$app_pid"); do
    kib=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null)
    total=$((total + ${kib:-0}))
  done
  echo $((total / 1024))
}
# The figure once it stops moving (two looks 3 s apart within 8 MiB, 90 s at most).
settled_pss() {
  local previous current deadline=$((SECONDS + 90))
  previous=$(tree_pss)
  while :; do
    sleep 3
    current=$(tree_pss)
    if (((current - previous) ** 2 <= 64)) || ((SECONDS > deadline)); then break; fi
    previous=$current
  done
  echo "$current"
}
pss_at_most() { (($(tree_pss) <= $1)); }
hide_main() {
  focus_window "$main_xid"
  xdotool key Escape
  wait_for 10 main_hidden
}
# One round: a copy while hidden, then the window shown (which asks for the list) and hidden.
round() {
  copy_text "copied while hidden $1"
  wait_for 15 has_text_row "copied while hidden $1" || return 1
  press_shortcut
  wait_for 20 main_shown || return 1
  settled_pss >/dev/null
  hide_main
}

start_wm
start_tray
start_app --hidden
check "the program starts up" wait_for 30 started_up
sql "INSERT OR REPLACE INTO settings VALUES ('settings', '{\"historyLimit\":500}');
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $clips)
     INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
     SELECT 'text', printf('%d ', i) || substr(hex(randomblob(1048576)), 1, 2097148),
            printf('big clip %d', i), printf('t:%016x', i), 1000 + i, 1000 + i FROM n;"
check "  ... and holds $clips clips of 2 MiB" test "$(sql "SELECT count(*) FROM clips WHERE length(content) > 2000000;")" = $clips

check "a first showing with the big list and hiding again" round 0
first=$(settled_pss)
echo "     memory after the first list: $first MiB"
for i in 1 2 3; do
  check "showing again after a copy made while hidden ($i), and hiding" round "$i"
done
# A list that the page's last collection found still in use goes at the next one, at the latest
# when the page's engine checks its footprint (every two minutes) and finds it above its limit.
check "the memory comes back near where the first list left it ($first MiB, 40 MiB more at most)" \
  wait_for 150 pss_at_most $((first + 40))
echo "     memory after three more lists: $(tree_pss) MiB"
check "the program is still running" app_alive

finish_suite
