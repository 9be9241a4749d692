#!/usr/bin/env bash
# Every road of a user through the program (the table in ../roads.sh), with a window manager and a
# system tray.
source "$(dirname "$0")/../lib.sh" "$@"
source "$here/roads.sh"

start_wm
start_tray
start_paste_target || { echo "e2e: the paste target did not start"; exit 1; }
start_app
check "a first start shows the window" wait_for 30 main_shown
check "  ... and its tray icon" wait_for 10 has_tray_icon
check "  ... and the page draws" wait_for 20 window_not_blank

run_roads "${roads[@]}"
check "the program complained of nothing on any road" quiet_run

finish_suite
