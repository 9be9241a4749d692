# Shared by every end-to-end suite: a private X server, home, data folder and session bus per
# suite, and the helpers that drive the real program from outside. A suite starts with
#
#   source "$(dirname "$0")/../lib.sh" "$@"     # $1 is the build folder
#
# and ends with `finish_suite`. Every wait has a deadline and every process started through
# `started` is stopped at exit, if it is still the process that was started.
set -uo pipefail

build=$(cd "${1:-build}" && pwd)
exe="$build/vellorin"
[ -x "$exe" ] || { echo "e2e: $exe is missing"; exit 1; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/started_processes.sh"
for tool in Xvfb openbox trayer xclip xdotool xev xwininfo xprop sqlite3 convert import dbus-run-session timeout node; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed (scripts/bootstrap installs it)"; exit 1; }
done

# One network namespace per suite. The program finds its running copy through an abstract Unix
# socket named after the user alone, and abstract sockets belong to a network namespace: so suites
# side by side, and other runs on this machine as the same user, never meet.
#
# The suite's Xvfb starts before, outside the namespace: Xvfb picks a display number that no other
# server on the machine has (it sees their abstract sockets), which also keeps its compiled keymaps
# apart from theirs, and it keeps its state (such as a keyboard layout) when its last client
# leaves. Clients inside reach it through its file in /tmp/.X11-unix. The session bus comes after
# the namespace, since its socket is abstract too.
if [ -z "${VELLORIN_E2E_NETNS:-}" ]; then
  if unshare -n true 2>/dev/null; then
    isolate=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    isolate=(unshare -rn) # without root: as root of a new user namespace
  else
    echo "e2e: cannot make a private network namespace (unshare -n, or unshare -rn)"
    exit 1
  fi
  work=$(mktemp -d /tmp/vellorin-e2e.XXXXXX)
  Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset 4>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((tries = 0; tries < 200; tries++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if ! [ -s "$work/display" ]; then
    echo "e2e: Xvfb did not start"
    kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
    exit 1
  fi
  exec env VELLORIN_E2E_NETNS=1 VELLORIN_E2E_WORK="$work" VELLORIN_E2E_XVFB="$xvfb_pid" \
    VELLORIN_E2E_XVFB_SINCE="$(start_time_of "$xvfb_pid")" \
    DISPLAY=":$(head -1 "$work/display")" "${isolate[@]}" -- bash "$0" "$@"
fi

# One private session bus per suite; dbus-run-session ends it, and what it started, at exit.
# The bus daemon's own chatter stays out of the report; the suite's errors come back on fd 3.
if [ -z "${VELLORIN_E2E_SESSION:-}" ]; then
  exec 3>&2
  exec env VELLORIN_E2E_SESSION=1 dbus-run-session -- bash "$0" "$@" 2>/dev/null
fi
exec 2>&3 3>&-

ulimit -c 0 # some suites provoke start-up failures that abort on purpose
work=$VELLORIN_E2E_WORK
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
data_dir="$XDG_DATA_HOME/com.vellorin.app"
db="$data_dir/vellorin.db"
log="$work/vellorin.log"

started "$VELLORIN_E2E_XVFB" "$VELLORIN_E2E_XVFB_SINCE" # with all started here, stopped at exit
failures=0
app_pid=""

on_exit() {
  stop_all
  if ((failures)); then
    echo "e2e: $failures check(s) failed; the program's output:"
    sed 's/^/  | /' "$log" 2>/dev/null | tail -40
    echo "e2e: files kept in $work"
  else
    rm -rf "$work"
  fi
}
trap on_exit EXIT

# The suite's last line: its exit status is the verdict.
finish_suite() {
  if ((failures)); then exit 1; fi
  echo "e2e: $(basename "$0" .sh): all checks passed"
  exit 0
}

pass() { echo "ok   - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false when the deadline passes.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# --- The display ----------------------------------------------------------------------------------
# Xvfb was started before the namespace (see above).
export DISPLAY
x_ready() { xwininfo -root >/dev/null 2>&1; }
wait_for 20 x_ready || { echo "e2e: Xvfb did not start"; exit 1; }

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
have_wm=0
wm_pid=""
start_wm() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  started $wm_pid
  wait_for 20 wm_running || { echo "e2e: openbox did not start"; exit 1; }
  have_wm=1
}
stop_wm() { # the root window may keep the manager's property after it is gone
  kill "$wm_pid" 2>/dev/null
  wait "$wm_pid" 2>/dev/null
  have_wm=0
}
tray_running() { xdotool search --classname trayer >/dev/null 2>&1; }
start_tray() {
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
  started $!
  wait_for 20 tray_running || { echo "e2e: trayer did not start"; exit 1; }
}
# --- The program ----------------------------------------------------------------------------------
start_app() {
  main_xid=""
  "$exe" "$@" >>"$log" 2>&1 &
  app_pid=$!
  started "$app_pid"
}
app_alive() { kill -0 "$app_pid" 2>/dev/null; }

# The main window keeps its X id while the program runs; start_app forgets it.
main_xid=""
remember_main() { [ -n "$main_xid" ] || main_xid=$(shown_window 600); }
# The program's shown windows (the class alone: the paste target's class begins with it too).
program_windows() { xdotool search --onlyvisible --classname '^vellorin$' 2>/dev/null; }
# The id of a shown window of the program at least MIN pixels wide (the tray icon is narrower).
shown_window() {
  local min=$1 id
  for id in $(program_windows); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if ((WIDTH >= min)); then echo "$id"; return 0; fi
  done
  return 1
}
# Once found, the main window is asked about by its id (see remember_main).
main_shown() {
  if [ -n "$main_xid" ]; then xwininfo -id "$main_xid" 2>/dev/null | grep -q IsViewable; else remember_main; fi
}
main_hidden() { ! main_shown; }
tray_icon() {
  local id
  for id in $(program_windows); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if ((WIDTH < 64)); then echo "$id"; return 0; fi
  done
  return 1
}
has_tray_icon() { tray_icon >/dev/null; }
no_tray_icon() { ! has_tray_icon; }
started_up() { [ -f "$db" ] && has_tray_icon; }
data_folder_made() { [ -d "$data_dir/images" ] && [ -f "$db" ]; }
image_file_saved() { compgen -G "$data_dir/images/*.png" >/dev/null; }

# The program may be writing at the same moment; a statement waits for its lock instead of failing.
sql() { sqlite3 -batch -noheader -cmd ".timeout 5000" "$db" "$1" 2>/dev/null; }
row_count() { sql "SELECT count(*) FROM clips;"; }
has_text_row() { [ "$(sql "SELECT count(*) FROM clips WHERE kind <> 'image' AND content = '$1';")" = 1 ]; }
has_image_row() { [ "$(sql "SELECT count(*) FROM clips WHERE kind = 'image';")" -ge 1 ]; }
integrity_ok() { [ "$(sql "PRAGMA integrity_check;")" = ok ]; }
# image_rows_sound [CONDITION]: true when every image row (that meets the SQL condition) names a
# PNG that decodes, warnings included, to the row's size; else names the first row that does not.
image_rows_sound() {
  local id path width height size
  while IFS='|' read -r id path width height; do
    size=$(convert -regard-warnings "$path" -format '%wx%h' info: 2>/dev/null) ||
      { echo "clip $id names $path, which does not decode"; return 1; }
    [ "$size" = "${width}x$height" ] || { echo "clip $id names $path of $size, not ${width}x$height"; return 1; }
  done < <(sql "SELECT id, image_path, width, height FROM clips WHERE kind = 'image' AND (${1:-1});")
}

# Copies with xclip, which keeps serving the selection in the foreground until another owner
# takes it; its id is kept so that it is stopped too.
copy_text() {
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  started $!
}
copy_png() {
  xclip -selection clipboard -t image/png -quiet -i "$1" >/dev/null 2>&1 &
  started $!
}
clipboard_is() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

window_not_blank() { # a screenshot of the shown window holds more than a flat colour
  local shot="$work/window.png" id
  id=$(shown_window 600) || return 1
  import -window "$id" "$shot" 2>/dev/null || return 1
  local colours
  colours=$(convert "$shot" -format '%k' info: 2>/dev/null) || return 1
  ((colours > 20))
}

press_shortcut() { xdotool key --clearmodifiers ctrl+shift+v; }

# Waits for the program to end; true when it exited with code 0. It is not running afterwards
# (app_pid is cleared).
exited_cleanly() {
  local deadline=$((SECONDS + 15))
  while app_alive && ((SECONDS < deadline)); do sleep 0.1; done
  app_alive && return 1
  wait "$app_pid"
  local status=$?
  app_pid=""
  return $status
}

# Gives an X client the input focus as a user would: through the window manager when there is one.
focus_window() {
  if ((have_wm)); then xdotool windowactivate --sync "$1"; else xdotool windowfocus --sync "$1"; fi >/dev/null 2>&1
}
main_focused() { remember_main && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$main_xid" ]; }
main_position() { # X,Y of the shown window on the screen
  eval "$(xdotool getwindowgeometry --shell "$(shown_window 600)" 2>/dev/null)" && echo "$X,$Y"
}

# --- Reading the page from outside: screenshots of the window ------------------------------------
# Coordinates are CSS pixels of the window (the suites' displays have a scale of 1).
grab() { # X Y W H: the region's pixels as RGB bytes
  remember_main || return 1
  import -window "$main_xid" -crop "$3x$4+$1+$2" +repage -depth 8 rgb:- 2>/dev/null
}
colour_at() { grab "$1" "$2" 1 1 | od -An -tx1 | tr -d ' \n' | tr a-f A-F; } # as RRGGBB
colour_is() { [ "$(colour_at "$1" "$2")" = "$3" ]; }                           # X Y RRGGBB
colour_in() { # X Y RRGGBB...: the pixel has one of the colours
  local seen c
  seen=$(colour_at "$1" "$2") || return 1
  shift 2
  for c in "$@"; do [ "$seen" = "$c" ] && return 0; done
  return 1
}
region_colours() { grab "$@" | od -An -v -tx1 -w3 | sort -u | wc -l; } # X Y W H: how many colours
region_sig() { grab "$@" | md5sum | cut -d' ' -f1; }                    # X Y W H
region_changed() { [ "$(region_sig "$2" "$3" "$4" "$5")" != "$1" ]; }  # SIG X Y W H
region_back() { [ "$(region_sig "$2" "$3" "$4" "$5")" = "$1" ]; }     # SIG X Y W H

# --- A real application to paste into -------------------------------------------------------------
# A GTK text entry (tests/e2e/helpers) that writes what it holds to a file after every change.
paste_target=""
paste_file="$work/pasted.txt"
start_paste_target() {
  "$build/tests/e2e/vellorin_paste_target" vellorin-e2e-paste "$paste_file" >"$work/paste-target.log" 2>&1 &
  started $!
  wait_for 15 xdotool search --onlyvisible --name vellorin-e2e-paste >/dev/null || return 1
  paste_target=$(xdotool search --onlyvisible --name vellorin-e2e-paste | head -1)
  xdotool windowmove --sync "$paste_target" 20 20 # clear of the program's window
}
pasted() { cat "$paste_file" 2>/dev/null; }
pasted_is() { [ "$(pasted)" = "$1" ]; }
focus_target() { focus_window "$paste_target"; }
target_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$paste_target" ]; }

# --- Scripted clipboard owners --------------------------------------------------------------------
# The owner of tests/linux, which takes the clipboard with what it reads and answers as its options
# say; a suite that runs it calls need_scripted_owner first. Its output goes to $work/owner.out.
owner_tool="$build/tests/linux/vellorin_scripted_owner"
need_scripted_owner() { [ -x "$owner_tool" ] || { echo "e2e: $owner_tool is missing"; exit 1; }; }
owner_says() { grep -q "$1" "$work/owner.out"; }
run_owner() { # run_owner DATA_FILE OPTIONS... TARGET: a scripted owner takes the clipboard
  local data=$1
  shift
  : >"$work/owner.out"
  "$owner_tool" "$@" <"$data" >"$work/owner.out" 2>>"$work/owner.log" &
  started $!
  wait_for 10 owner_says owning
}

# --- The tray menu --------------------------------------------------------------------------------
# The open menu is the program's window that is neither the tray icon nor the main window.
tray_menu() {
  local id
  for id in $(program_windows); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if ((WIDTH >= 64 && WIDTH < 600)); then echo "$id"; return 0; fi
  done
  return 1
}
menu_open() { tray_menu >/dev/null; }
menu_closed() { ! menu_open; }
# A loaded machine now and then loses the first click on an icon that the tray has only just
# embedded or moved: the icon is looked up and clicked once more, as a user would.
open_tray_menu() {
  local icon try
  for try in 1 2; do
    icon=$(tray_icon) || return 1
    xdotool mousemove --window "$icon" 8 8 click 3
    wait_for 5 menu_open && break
  done
  # Keys sent to a menu that is mapped but not yet drawn can arrive before it holds the keyboard.
  wait_for 5 menu_open && wait_for 5 menu_drawn
}
# Quits through the tray menu's last item; true when the program exited with code 0.
quit_via_tray() {
  open_tray_menu || return 1
  xdotool key Up Return
  exited_cleanly && return 0
  menu_open && echo "     (the tray menu was still open after its last item was chosen)"
  return 1
}
# choose_tray_item N: the Nth item from the top ("Open Vellorin" 1, "Pause capture" 2, "Quit
# Vellorin" 3; the separator is skipped), chosen from the keyboard as the menu has it.
choose_tray_item() {
  open_tray_menu || return 1
  local keys=()
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
  wait_for 10 menu_closed
}
# A signature of the menu's left strip, where a check item shows its mark; the menu is closed again.
strip_of_menu() { import -window "$(tray_menu)" -crop 30x1000+0+0 +repage -depth 8 rgb:- 2>/dev/null; }
menu_drawn() { (($(strip_of_menu | od -An -v -tx1 -w3 | sort -u | wc -l) > 1)); }
menu_marks() {
  open_tray_menu && wait_for 5 menu_drawn || return 1
  local marks
  marks=$(strip_of_menu | md5sum)
  xdotool key Escape
  wait_for 10 menu_closed
  echo "${marks%% *}"
}

# --- A table of roads -----------------------------------------------------------------------------
# run_roads ROW...: each row is "function | ... | what the user does" (a table may keep columns of
# its own between the two). A road judges itself with `check`; after it the program must still
# run (a road that quits checks the exit itself and clears app_pid). When the program died, the
# road fails and it is started afresh for the next one.
run_roads() {
  local row fn what
  for row in "$@"; do
    fn=$(sed 's/ *|.*//' <<<"$row")
    what=$(sed 's/.*| *//' <<<"$row")
    echo "# $what"
    local t0=$SECONDS
    "$fn"
    echo "#   ($((SECONDS - t0)) s)"
    if [ -n "$app_pid" ] && ! app_alive; then
      wait "$app_pid"
      fail "$what: the program is still running (it ended with status $?)"
      start_app --hidden
      wait_for 30 started_up
    fi
  done
}
