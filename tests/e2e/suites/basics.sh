#!/usr/bin/env bash
# The program's main roads from outside: start-up failures, a first start, capture of an image and
# texts, the shortcut, reuse with paste, a second start, quitting and restarting; then the same
# without a window manager.
source "$(dirname "$0")/../lib.sh" "$@"

# --- Start-up failures ----------------------------------------------------------------------------
# Both end the program at once with their message, before or during the set-up hook.
no_display_output=$(env -u DISPLAY "$exe" 2>&1)
status=$?
check "without a display the program stops with its message" \
  bash -c '[[ "$1" == *"error while running Vellorin: "* ]]' _ "$no_display_output"
check "  ... abnormally" test "$status" -ne 0
check "  ... before any work on the data folder" test ! -e "$data_dir"

mkdir -p "$data_dir"
: >"$data_dir/images"
images_output=$(timeout 60 "$exe" 2>&1)
status=$?
check "a file named images in the data folder stops the set-up hook" \
  bash -c '[[ "$1" == *"Failed to setup app: error encountered during setup hook: "* ]]' _ "$images_output"
check "  ... abnormally" bash -c "[ $status -ne 0 ] && [ $status -ne 124 ]"
rm -rf "$data_dir"

# --- With a window manager ------------------------------------------------------------------------
start_wm
start_tray
start_app
check "a first start shows the window" wait_for 30 main_shown
check "it creates the data folder, images and the database" wait_for 10 data_folder_made
check "the tray icon is in the tray" wait_for 10 has_tray_icon
# The page draws once its web process is up.
check "a screenshot of the window is not blank" wait_for 20 window_not_blank

# The header moves the window. (A double press toggles maximised; the page runtime's test covers
# the press count, since a window manager's move grab makes synthetic double presses unreliable.)
window_position() { xdotool getwindowgeometry --shell "$(shown_window 600)" 2>/dev/null | grep -E '^(X|Y|WIDTH)='; }
window_moved_from() { [ "$(window_position)" != "$1" ]; }
header_press() { # a press at the header's free middle, held as a hand would
  xdotool mousemove --window "$(shown_window 600)" 450 22 mousedown 1
  sleep 0.2
}
before=$(window_position)
header_press
xdotool mousemove_relative -- -60 40
sleep 0.2
xdotool mousemove_relative -- -60 40 mouseup 1
check "dragging the header moves the window" wait_for 5 window_moved_from "$before"

# An image, then two texts: the newest is on top of the history.
convert -size 64x48 gradient:red-blue "$work/picture.png"
copy_png "$work/picture.png"
check "a copied image is recorded" wait_for 15 has_image_row
check "its PNG file is in the images folder" image_file_saved
first="e2e alpha $RANDOM"
second="e2e beta $RANDOM"
copy_text "$first"
check "a copied text is recorded" wait_for 15 has_text_row "$first"
copy_text "$second"
check "a second copied text is recorded" wait_for 15 has_text_row "$second"

# The shortcut: hides the focused window, shows it again.
xdotool windowactivate --sync "$(shown_window 600)" >/dev/null 2>&1
press_shortcut
check "Ctrl+Shift+V hides the focused window" wait_for 10 main_hidden
press_shortcut
check "Ctrl+Shift+V shows it again" wait_for 10 main_shown
check "the window shown by the shortcut is not blank" wait_for 10 window_not_blank

# Reuse: a target application has the focus; the window comes up over it, a text is chosen by
# searching for it, and Enter puts it on the clipboard and pastes it into the target.
pasted_into_target() { grep -Eq 'state 0x4, keycode [0-9]+ \(keysym 0x76, v\)' "$work/xev.log"; }
target=""
reuse_into_target() { # reuse_into_target TEXT
  if [ -z "$target" ]; then
    xev -name vellorin-e2e-target -geometry 300x200+20+20 >"$work/xev.log" 2>&1 &
    xev_pid=$!
    started $xev_pid
    wait_for 10 bash -c "xdotool search --onlyvisible --name vellorin-e2e-target >/dev/null"
    target=$(xdotool search --onlyvisible --name vellorin-e2e-target | head -1)
  fi
  focus_window "$target"
  press_shortcut
  wait_for 10 main_shown
  sleep 0.5
  xdotool type --delay 30 "${1#e2e }"
  sleep 0.8
  : >"$work/xev.log"
  xdotool key Return
}
press_shortcut
wait_for 10 main_hidden
reuse_into_target "$first"
check "reuse hides the window" wait_for 10 main_hidden
check "reuse puts the chosen text back on the clipboard" wait_for 10 clipboard_is "$first"
check "the paste keystroke (Ctrl+V) reaches the application that had the focus" wait_for 10 pasted_into_target

# A page whose process ends (a crash, or a kill from outside) is loaded again in a new one: the
# next show draws it, and it serves a reuse as before.
page_process() { pgrep -x -P "$app_pid" WebKitWebProces; }
gone=$(page_process)
kill -KILL "$gone"
new_page_process() { local now; now=$(page_process) && [ "$now" != "$gone" ]; }
check "a page whose process ended gets a new one" wait_for 15 new_page_process
check "  ... with a line that says so" wait_for 5 grep -q "^vellorin: the page's process crashed; the page is loaded again" "$log"
press_shortcut
wait_for 10 main_shown
check "  ... the next show draws the page" wait_for 10 window_not_blank
press_shortcut
wait_for 10 main_hidden
reuse_into_target "$second"
check "  ... and a reuse there puts the chosen text on the clipboard" wait_for 10 clipboard_is "$second"
check "  ... and pastes it" wait_for 10 pasted_into_target

# A second start hands over and exits 0; the running one shows its window.
rows_before=$(row_count)
"$exe" --hidden >>"$log" 2>&1 &
second_pid=$!
started $second_pid
check "a second start (even with --hidden) exits" wait_for 15 bash -c "! kill -0 $second_pid 2>/dev/null"
wait "$second_pid"
check "  ... with exit code 0" test $? -eq 0
check "  ... and the running instance shows its window" wait_for 10 main_shown
check "  ... and nothing was recorded twice" test "$(row_count)" = "$rows_before"

check "Quit Vellorin in the tray menu exits with code 0" quit_via_tray
check "  ... and the tray icon is gone" wait_for 10 no_tray_icon

# A restart keeps every row, and "--hidden" keeps the window hidden.
start_app --hidden
check "a start with --hidden starts up" wait_for 30 started_up
sleep 1
check "  ... and keeps the window hidden" main_hidden
check "  ... and keeps every row" test "$(row_count)" = "$rows_before"
check "  ... and the texts are still there" has_text_row "$first"
check "quitting again exits with code 0" quit_via_tray

# --- Without a window manager ---------------------------------------------------------------------
# Focus and keep-above are the program's own matter here. The target is made anew: the old one
# lost its frame with the window manager.
stop_wm
kill "$xev_pid" 2>/dev/null
wait "$xev_pid" 2>/dev/null
target=""
start_app
check "without a window manager the window shows" wait_for 30 main_shown
sleep 0.5
press_shortcut
check "  ... Ctrl+Shift+V hides it" wait_for 10 main_hidden
press_shortcut
check "  ... and shows it again" wait_for 10 main_shown
press_shortcut
wait_for 10 main_hidden
reuse_into_target "$second"
check "  ... reuse puts the text on the clipboard" wait_for 10 clipboard_is "$second"
check "  ... and the focus goes back, so the paste reaches the target" wait_for 10 pasted_into_target
check "  ... quitting exits with code 0" quit_via_tray

finish_suite
