#!/usr/bin/env bash
# Every road of a user through the program (the table in ../roads.sh), with a window manager and a
# system tray.
source "$(dirname "$0")/../lib.sh" "$@"
source "$here/roads.sh"

start_wm
run_road_suite
finish_suite
