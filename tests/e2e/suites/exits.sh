#!/usr/bin/env bash
# How the real program ends: Quit in the tray menu and the signals of a log-out or a terminal
# (SIGTERM, SIGINT, SIGHUP) all exit with code 0, remove the tray icon and leave the whole history
# in the database file itself, with nothing left in its write-ahead log: a copy of vellorin.db
# alone, made while the program is not running, holds every clip. A signal that comes while
# copies are being stored loses none that was committed before it.
source "$(dirname "$0")/../lib.sh" "$@"

rounds=${VELLORIN_E2E_EXIT_ROUNDS:-3}

now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
hashes_in() { sqlite3 -batch -noheader "$1" "SELECT hash FROM clips;" 2>/dev/null | LC_ALL=C sort; }
# The database file copied alone, as a backup of it would be.
copy_alone() {
  rm -f "$work"/alone.db*
  cp "$db" "$work/alone.db"
}
no_log_left() { [ ! -s "$db-wal" ]; }
alone_sound() { [ "$(sqlite3 -batch -noheader "$work/alone.db" "PRAGMA integrity_check;" 2>/dev/null)" = ok ]; }

owner_pid=""
copies=0
copy_next() { # a distinct text, every fourth one 64 KiB long
  copies=$((copies + 1))
  printf 'exit %d %d%d' "$copies" "$RANDOM" "$RANDOM" >"$work/copy.txt"
  ((copies % 4 == 0)) && head -c 49152 /dev/urandom | base64 -w 100 >>"$work/copy.txt"
  xclip -selection clipboard -t UTF8_STRING -quiet -i "$work/copy.txt" >/dev/null 2>&1 &
  owner_pid=$!
  started "$owner_pid"
}

start_tray

# --- Quit in the tray menu ------------------------------------------------------------------------
start_app --hidden
check "a first start starts up" wait_for 30 started_up
for n in 1 2 3; do
  text="kept through Quit $n $RANDOM"
  copy_text "$text"
  wait_for 15 has_text_row "$text"
done
before=$(hashes_in "$db")
check "Quit Vellorin exits with code 0" quit_via_tray
check "  ... the tray icon is gone" wait_for 10 no_tray_icon
check "  ... nothing is left in the write-ahead log" no_log_left
copy_alone
check "  ... the database file alone holds the 3 clips" test "$(hashes_in "$work/alone.db")" = "$before"

# --- Signals while copies are stored --------------------------------------------------------------
declare -A lost=() unclean=() icon_left=() log_left=() corrupt=()
seen_total=0
for signal in TERM INT HUP; do
  for round in $(seq "$rounds"); do
    start_app --hidden
    wait_for 30 started_up || { unclean[$signal]+=" (round $round did not start)"; continue; }
    # Copies every 150 to 400 ms, about as fast as the watcher polls, so that the signal often
    # comes inside a read or a store.
    signal_at=$(($(now_ms) + 800 + RANDOM % 1500))
    while (($(now_ms) < signal_at)); do
      copy_next
      sleep "0.$((150 + RANDOM % 250))"
    done
    # What another process sees committed while the program stands still is what the signal
    # may not lose; the signal is delivered once it goes on.
    kill -STOP "$app_pid"
    seen=$(hashes_in "$db")
    seen_total=$((seen_total + $(wc -l <<<"$seen")))
    kill "-$signal" "$app_pid"
    kill -CONT "$app_pid"
    exited_cleanly || unclean[$signal]+=" round $round"
    kill "$owner_pid" 2>/dev/null
    wait_for 10 no_tray_icon || icon_left[$signal]+=" round $round"
    no_log_left || log_left[$signal]+=" round $round ($(stat -c %s "$db-wal") bytes)"
    copy_alone
    alone_sound || corrupt[$signal]+=" round $round"
    missing=$(LC_ALL=C comm -23 <(echo "$seen") <(hashes_in "$work/alone.db") | wc -l)
    ((missing == 0)) || lost[$signal]+=" round $round ($missing missing)"
  done
  check "SIG$signal exits with code 0 ($rounds times)${unclean[$signal]:-}" test -z "${unclean[$signal]:-}"
  check "  ... the tray icon is gone${icon_left[$signal]:-}" test -z "${icon_left[$signal]:-}"
  check "  ... nothing is left in the write-ahead log${log_left[$signal]:-}" test -z "${log_left[$signal]:-}"
  check "  ... the database file alone passes its integrity check${corrupt[$signal]:-}" test -z "${corrupt[$signal]:-}"
  check "  ... and holds every clip committed before the signal${lost[$signal]:-}" test -z "${lost[$signal]:-}"
done
echo "     $copies copies; $seen_total rows seen committed before the signals"

# --- The next start goes on with the same history -------------------------------------------------
start_app --hidden
check "the program starts again after the signals" wait_for 30 started_up
text="after the signals $RANDOM"
copy_text "$text"
check "  ... and records the next copy" wait_for 15 has_text_row "$text"
check "  ... and quits with code 0" quit_via_tray

finish_suite
