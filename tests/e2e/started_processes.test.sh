#!/usr/bin/env bash
# stop_all of started_processes.sh, in a private process-id space where an id is handed out again
# at will: a recorded process that ended and whose id now names another process is left alone,
# and one still running is stopped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${IN_OWN_PID_SPACE:-}" ]; then
  for isolate in "unshare -pf --mount-proc" "unshare -rpf --mount-proc"; do
    if $isolate true 2>/dev/null; then exec env IN_OWN_PID_SPACE=1 $isolate -- bash "$0"; fi
  done
  echo "cannot make a private process-id space (unshare -pf, or unshare -rpf)"
  exit 1
fi
source "$here/started_processes.sh"

sleep 0.01 &
ended=$!
started "$ended"
wait "$ended"

sleep 600 &
running=$!
started "$running"

echo $((ended - 1)) >/proc/sys/kernel/ns_last_pid || { echo "cannot choose the next process id"; exit 1; }
sleep 600 & # a stranger that was handed the id of the ended process
stranger=$!
[ "$stranger" = "$ended" ] || { echo "the id $ended was not handed out again (got $stranger)"; exit 1; }

stop_all
status=0
if kill -0 "$stranger" 2>/dev/null; then echo "ok: a process with a recorded id that started later is left running"; else
  echo "FAIL: stop_all killed process $stranger, which it never started"
  status=1
fi
if kill -0 "$running" 2>/dev/null; then
  echo "FAIL: stop_all left running process $running, which it started"
  status=1
else echo "ok: a recorded process that still runs is stopped"; fi
kill "$stranger" "$running" 2>/dev/null
exit $status
