#!/usr/bin/env bash
# How the watcher follows the clipboard's owners: it reads soon after the X server reports a new
# owner, yet after a short settle, so that a program that sets the clipboard twice in a row is
# recorded once, and an owner that holds the clipboard for less than the old cadence is not missed.
source "$(dirname "$0")/../lib.sh" "$@"

need_scripted_owner
rows_like() { sql "SELECT count(*) FROM clips WHERE content LIKE '$1';"; }

start_wm
start_tray
start_app --hidden
check "the program starts up" wait_for 30 started_up
settled="settled $RANDOM"
copy_text "$settled"
check "  ... and records a copy" wait_for 15 has_text_row "$settled"
sleep 1 # the watcher waits for the next owner now

for round in 1 2 3; do
  last="set last $round $RANDOM"
  printf '%s' "$last" >"$work/twice.txt"
  run_owner "$work/twice.txt" --first "set first $round $RANDOM" UTF8_STRING
  check "an owner that sets the clipboard twice in a row ($round): its second text is recorded" \
    wait_for 15 has_text_row "$last"
  sleep 1
  check "  ... and its first is not" test "$(rows_like "set first $round %")" = 0
done

# Before, the watcher slept its 400 ms cadence after the report and found the clipboard empty.
for round in 1 2 3; do
  brief="held for 300 ms $round $RANDOM"
  printf '%s' "$brief" >"$work/brief.txt"
  run_owner "$work/brief.txt" --for-ms 300 UTF8_STRING
  check "a copy whose owner gives the clipboard up after 300 ms ($round) is recorded" \
    wait_for 15 has_text_row "$brief"
  wait_for 5 owner_says gone
  sleep 0.5
done
check "the program is still running" app_alive

finish_suite
