#!/usr/bin/env bash
# The shortcut and the paste as users meet them: under the us, de, ru and Dvorak layouts, each set
# before and after the start, the shortcut opens the window and a reuse pastes the clip's exact
# text into xterm, a GTK entry and Chromium. Then one instance per user whatever the environment,
# and a start that another process's hold on the instance address stops with a message.
source "$(dirname "$0")/../lib.sh" "$@"
export LC_ALL=C.UTF-8

paste_target="$build/tests/e2e/vellorin_paste_target"
[ -x "$paste_target" ] || { echo "e2e: $paste_target is missing"; exit 1; }
for tool in xterm chromium setxkbmap xkbcomp perl setpriv; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed (scripts/bootstrap installs it)"; exit 1; }
done

start_wm
start_tray

# --- Keyboard layouts -----------------------------------------------------------------------------
set_layout() { setxkbmap -layout "$1" ${2:+-variant "$2"}; }
key_at() { # the key code at an XKB place, such as AB04 (where V is on a US keyboard)
  xkbcomp -xkb "$DISPLAY" - 2>/dev/null | sed -n "s/^ *<$1> *= *\([0-9]*\);.*/\1/p" | head -1
}

# --- Three programs to paste into, side by side ---------------------------------------------------
xterm_out="$work/xterm.out"
gtk_out="$work/gtk.out"
: >"$xterm_out"
xterm -title vellorin-e2e-xterm -geometry 70x6+20+60 -fa 'DejaVu Sans Mono' -fs 10 -u8 \
  -e sh -c 'stty raw -echo; exec cat >>"$1"' sh "$xterm_out" >"$work/xterm.log" 2>&1 &
started $!
"$paste_target" vellorin-e2e-gtk "$gtk_out" >"$work/gtk.log" 2>&1 &
started $!
page='data:text/html,<title>vellorin-e2e-chromium</title><input autofocus oninput="document.title=%27got:%27%2Bthis.value">'
chromium --no-sandbox --user-data-dir="$work/chromium" --no-first-run --disable-gpu --password-store=basic \
  --window-position=20,420 --window-size=500,200 --app="$page" >"$work/chromium.log" 2>&1 &
started $!
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
have_window() { [ -n "$(window_named "$1")" ]; }
for name in vellorin-e2e-xterm vellorin-e2e-gtk vellorin-e2e-chromium; do
  wait_for 60 have_window "$name" || { echo "e2e: $name did not come up"; exit 1; }
done
declare -A target_id=(
  [xterm]=$(window_named vellorin-e2e-xterm)
  [gtk]=$(window_named vellorin-e2e-gtk)
  [chromium]=$(window_named vellorin-e2e-chromium)
)
declare -A pasted=([xterm]="" [gtk]="" [chromium]="")
received() { # what a target holds now
  case $1 in
    xterm) cat "$xterm_out" ;;
    gtk) cat "$gtk_out" 2>/dev/null ;;
    chromium) xprop -id "${target_id[chromium]}" _NET_WM_NAME 2>/dev/null |
      sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "got:\(.*\)"$/\1/p' ;;
  esac
}
holds_all_pasted() { [ "$(received "$1")" = "${pasted[$1]}" ]; }
focus() { xdotool windowactivate --sync "${target_id[$1]}" >/dev/null 2>&1; }

# --- One layout's checks --------------------------------------------------------------------------
# The shortcut on the key that stands for V (for Dvorak also: not on the key in V's place), then a
# reuse with paste into each program: the clip is copied, then a blank text takes the clipboard
# over (blank texts are not recorded), so that the text that arrives is the one the program put
# back when Enter reused the newest clip.
round=0
opens_with() { # presses Ctrl+Shift+KEY until the window shows: the program follows a change of
  # layout as it comes, which may be a moment after setxkbmap returned
  local try
  for try in 1 2 3; do
    xdotool key --clearmodifiers "ctrl+shift+$1"
    wait_for 3 main_shown && return 0
  done
  return 1
}
reuse_newest() { # Enter in the shown window: the reuse hides it
  xdotool key Return
  wait_for 10 main_hidden
}
check_layout() { # check_layout DESCRIPTION V_PLACE [SILENT_PLACE]
  local what=$1 v_key silent_key name clip
  v_key=$(key_at "$2")
  focus gtk
  check "$what: Ctrl+Shift+ the key that stands for V opens the window" opens_with "$v_key"
  # The page loads while the window is first shown; the keys below must reach a page that has loaded.
  wait_for 30 window_not_blank || fail "$what: the page did not draw"
  xdotool key --clearmodifiers "ctrl+shift+$v_key"
  check "$what:   ... and hides it again" wait_for 10 main_hidden
  if [ -n "${3:-}" ]; then
    silent_key=$(key_at "$3")
    xdotool key --clearmodifiers "ctrl+shift+$silent_key"
    sleep 1
    check "$what:   ... the key in V's place on a US keyboard does not" main_hidden
  fi
  for name in xterm gtk chromium; do
    round=$((round + 1))
    clip="Grüße $round, привет — $what"
    copy_text "$clip"
    wait_for 15 has_text_row "$clip" || { fail "$what: the clip for $name was not recorded"; continue; }
    copy_text " "
    focus "$name"
    xdotool key --clearmodifiers "ctrl+shift+$v_key"
    wait_for 10 main_shown || { fail "$what: the window did not come up over $name"; continue; }
    wait_for 10 window_not_blank
    sleep 1 # the page resets its view when shown
    reuse_newest || fail "$what: the first Enter in the window shown over $name reused no clip"
    pasted[$name]+=$clip
    check "$what: reuse pastes the clip's exact text into $name" wait_for 10 holds_all_pasted "$name"
  done
}

# Each layout is set once before a start and once while the program runs.
layouts=("us||AB04|" "de||AB04|" "ru||AB04|" "us|dvorak|AB09|AB04")
describe() { local l v; IFS='|' read -r l v _ _ <<<"$1"; echo "$l${v:+ ($v)}"; }
for i in "${!layouts[@]}"; do
  IFS='|' read -r layout variant v_place silent <<<"${layouts[i]}"
  next=${layouts[(i + 1) % ${#layouts[@]}]}
  set_layout "$layout" "$variant"
  start_app --hidden
  if ! wait_for 30 started_up; then fail "$(describe "${layouts[i]}"): the program started"; break; fi
  check_layout "$(describe "${layouts[i]}") set before the start" "$v_place" "$silent"
  IFS='|' read -r layout variant v_place silent <<<"$next"
  set_layout "$layout" "$variant"
  check_layout "$(describe "$next") set after the start" "$v_place" "$silent"
  check "the program is still running" app_alive
  check "quitting exits with code 0" quit_via_tray
done
set_layout us

# --- Line ends -------------------------------------------------------------------------------------
# A text with CRLF line ends arrives in a GTK text view as it was copied.
start_app --hidden
wait_for 30 started_up || fail "the program started again"
lines_out="$work/lines.out"
"$paste_target" vellorin-e2e-lines "$lines_out" --lines >"$work/lines.log" 2>&1 &
started $!
wait_for 30 have_window vellorin-e2e-lines || fail "the GTK text view came up"
target_id[lines]=$(window_named vellorin-e2e-lines)
crlf=$'first line\r\nsecond line\r\n'
copy_text "$crlf"
wait_for 15 has_text_row "$crlf" || fail "the CRLF text was recorded"
copy_text " "
focus lines
press_shortcut
wait_for 10 main_shown
wait_for 30 window_not_blank
sleep 1
reuse_newest || fail "the first Enter in the window shown over the GTK text view reused no clip"
lines_hold_crlf() { [ "$(od -An -c "$lines_out")" = "$(printf '%s' "$crlf" | od -An -c)" ]; }
check "a CRLF text pastes into a GTK text view with its CRLF line ends" wait_for 10 lines_hold_crlf

# --- One instance per user, whatever the environment ----------------------------------------------
for env_change in "XDG_RUNTIME_DIR=$work/elsewhere" "-u XDG_RUNTIME_DIR" "TMPDIR=$work HOME=$work/another-home"; do
  # A start that took itself for the first would run on: the time limit ends it with 124.
  # shellcheck disable=SC2086 # the change is words for env
  timeout 20 env $env_change "$exe" >>"$log" 2>&1
  status=$?
  check "a second start with env $env_change hands over and exits with code 0" test "$status" -eq 0
  check "  ... and the running copy shows its window" wait_for 10 main_shown
  press_shortcut
  wait_for 10 main_hidden
done
check "quitting exits with code 0" quit_via_tray

# --- The instance address held by another process -------------------------------------------------
# Abstract socket names are open to every user of the machine. A holder that does not listen, and
# (as root) a listening one of another user: the start stops with a message and exit code 1.
hold_address() { # hold_address UID LISTEN: binds the address of UID and waits to be stopped
  exec perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) or exit 2;
    bind($s, pack_sockaddr_un("\0com.vellorin.app-sim-$ARGV[0]")) or exit 2;
    if ($ARGV[1]) { listen($s, 4) or exit 2 } $| = 1; print "held\n"; sleep 600' "$1" "$2"
}
address_held() { grep -q held "$work/held" 2>/dev/null; }
holders=("a process that does not answer|0|")
[ "$(id -u)" = 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null &&
  holders+=("another user's process (uid 65534)|1|setpriv --reuid=65534 --regid=65534 --clear-groups")
for holder in "${holders[@]}"; do
  IFS='|' read -r who listens as_other <<<"$holder"
  rm -f "$work/held"
  # shellcheck disable=SC2086 # $as_other is a command prefix
  $as_other bash -c "$(declare -f hold_address); hold_address $(id -u) $listens" >"$work/held" 2>/dev/null &
  holder_pid=$!
  started $holder_pid
  wait_for 10 address_held || { fail "the address could not be taken for the check"; continue; }
  held_output=$(timeout 30 "$exe" 2>&1)
  status=$?
  check "an address held by $who stops the start with exit code 1" test "$status" -eq 1
  check "  ... and says why" bash -c '[[ "$1" == *"vellorin: cannot start: $2 holds the address"* ]]' _ "$held_output" "$who"
  kill "$holder_pid" 2>/dev/null
  wait "$holder_pid" 2>/dev/null
done

finish_suite
