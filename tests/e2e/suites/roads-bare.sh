#!/usr/bin/env bash
# Every road of a user through the program (the table in ../roads.sh) without a window manager,
# where the program keeps its own focus and place; with a system tray.
source "$(dirname "$0")/../lib.sh" "$@"
source "$here/roads.sh"

run_road_suite
finish_suite
