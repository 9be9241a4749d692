# The roads a user takes through the program, as one table (at the end of this file) that the
# roads suites run: with a window manager and a tray, and without a window manager. Sourced after
# lib.sh; a suite starts its window manager, if any, and calls run_road_suite (at the end).
#
# Each road is driven by real X input and judged by what the user sees or gets: the database, the
# clipboard as another client reads it, the text that lands in the paste target, files, the
# window's state and place, and screenshots of the page read at a few fixed points.

# --- Where things are on the 820 x 520 window -----------------------------------------------------
search_border=(100 60)          # top edge of History's search box: --brand-500 while it has the focus
page_bg=(5 300)                 # the page background beside the History list and in Settings
footer_count=(290 494 80 22)    # History's "N items"
pill=(690 10 76 28) pill_at=(728 24)
chip_pinned=78 chip_text=134 chip_code=237 chip_colors=293 chip_y=118
row_x=150 row_y0=160 row_h=44   # History rows
detail_pin=(515 494) detail_delete=(789 494)
snippet_delete=(789 494) snippet_content=(560 250) snippet_title=(400 70)
tab_history=(120 16) tab_snippets=(200 16) tab_settings=(300 16)  # inside each tab, off its text
# Settings scrolled to the top
switch_x=634 paste_y=186 login_y=245 capture_y=407 images_y=465
theme_y=303 theme_system=513 theme_light=573 theme_dark=625
thumb_top=(815 100)
# Settings scrolled to the end
limit_list=(598 302) limit_fill=(645 292) clear_at=(620 360) cancel_at=(534 360) yes_at=(612 360)
quit_at=(604 465) clear_row=(480 340 180 40) thumb_end=(815 516)

# Token colours, light then dark.
brand=(7C5CFF 8B70FF) line=(E4E4EC 2C2C34) surface=(FFFFFF 18181C) surface_2=(F0F0F5 222228) bg=(F7F7FA 111114)

placed="$(((1280 - 820) / 2)),$(((800 - 520) * 2 / 5))" # centred, two fifths of the free height above

# --- Moving about ---------------------------------------------------------------------------------
click_at() { remember_main && xdotool mousemove --window "$main_xid" "$1" "$2" click 1; } # X Y
park_pointer() { xdotool mousemove 5 790; } # off every window, so that no row follows the pointer
search_focused() { colour_in "${search_border[@]}" "${brand[@]}"; }
view_is() { # history | snippets | settings: its tab is the active one
  local -n at="tab_$1"
  colour_in "${at[@]}" "${surface_2[@]}"
}

hide_main() {
  main_shown || return 0
  main_focused || { remember_main && focus_window "$main_xid"; }
  press_shortcut
  wait_for 10 main_hidden
}
# The window comes up over the paste target as a user calls it from another application.
show_main() {
  hide_main
  focus_target
  press_shortcut
  wait_for 10 main_shown && wait_for 10 main_focused && wait_for 10 search_focused && wait_for 10 list_steady ||
    { fail "the window comes up with the search box focused and its list"; return 1; }
}
open_view() { # snippets | settings
  show_main || return 1
  case $1 in snippets) xdotool key ctrl+2 ;; settings) xdotool key ctrl+3 ;; esac
  wait_for 10 view_is "$1" || { fail "the $1 view opens"; return 1; }
}
settings_scrolled() { # top | end: the scrollbar thumb touches that end of its track
  local -n at="thumb_$1"
  colour_in "${at[@]}" "${line[@]}"
}
scroll_settings() { # top | end
  local button=4
  [ "$1" = end ] && button=5
  remember_main && xdotool mousemove --window "$main_xid" 400 300 click --repeat 8 --delay 40 "$button"
  wait_for 10 settings_scrolled "$1" || fail "Settings scrolls to its $1"
}

# A footer count that differs from SIG: the list has been reloaded.
footer_sig() { region_sig "${footer_count[@]}"; }
# Showing the window resets the search and the filter; the list that follows has arrived once the
# count stays the same for a moment.
list_steady() {
  local first
  first=$(footer_sig)
  sleep 0.2
  [ "$(footer_sig)" = "$first" ]
}
list_reloaded() { region_changed "$1" "${footer_count[@]}"; }
search_for() { # types TEXT into the focused search box and waits for the list to follow
  local before
  before=$(footer_sig)
  xdotool type --delay 20 "$1"
  wait_for 5 list_reloaded "$before" || fail "the list follows the search \"$1\""
}
click_chip() { # chip_NAME: that chip becomes the filter
  local before
  local -n x=$1
  before=$(footer_sig)
  click_at "$x" "$chip_y"
  park_pointer
  wait_for 5 list_reloaded "$before" || fail "the list follows the filter ${1#chip_}"
}

switch_on() { colour_in $(($1 - 9)) "$2" "${brand[@]}"; } # X Y of the switch's middle
switch_off() { colour_in $(($1 + 9)) "$2" "${line[@]}"; }
pill_shown() { (($(region_colours "${pill[@]}") > 4)); }
pill_gone() { (($(region_colours "${pill[@]}") == 1)); }

# --- What the user gets ---------------------------------------------------------------------------
setting() { sql "SELECT json_extract(value, '\$.$1') FROM settings WHERE key = 'settings';"; }
setting_is() { [ "$(setting "$1")" = "$2" ]; }
use_count() { sql "SELECT use_count FROM clips WHERE content = '$1';"; }
use_count_is() { [ "$(use_count "$1")" = "$2" ]; }
pinned_is() { [ "$(sql "SELECT pinned FROM clips WHERE content = '$1';")" = "$2" ]; }
no_text_row() { [ "$(sql "SELECT count(*) FROM clips WHERE content = '$1';")" = 0 ]; }
no_image_files() { ! compgen -G "$data_dir/images/*.png" >/dev/null; }
count_is() { [ "$(sql "$1")" = "$2" ]; } # SQL VALUE
image_rows() { sql "SELECT count(*) FROM clips WHERE kind = 'image';"; }
image_rows_are() { [ "$(image_rows)" = "$1" ]; }
kind_of() { sql "SELECT kind FROM clips WHERE content = '$1';"; }
unpinned() { sql "SELECT count(*) FROM clips WHERE pinned = 0;"; }
unpinned_are() { [ "$(unpinned)" = "$1" ]; }
pinned() { sql "SELECT count(*) FROM clips WHERE pinned = 1;"; }
copy_recorded() { copy_text "$1"; wait_for 15 has_text_row "$1"; }
# What must not happen can only be judged after a while: a moment for the page and the paste, a
# few polls for the watcher (it polls every 400 ms).
after_a_moment() { sleep 0.5; }
after_a_few_polls() { sleep 1.5; }

clipboard_has_image() { # PNG: the clipboard offers a PNG with the very pixels of the file
  timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx image/png || return 1
  timeout 5 xclip -o -selection clipboard -t image/png >"$work/from-clipboard.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$1" "$work/from-clipboard.png" null: 2>&1)" = 0 ]
}

# A reuse that pastes: the clip lands in the application the user came from.
pasted_after() { pasted_is "$1$2"; } # BEFORE TEXT
# A reuse that only copies: once the target has the focus back, nothing arrives in it.
nothing_pasted() { # BEFORE
  wait_for 10 target_focused
  after_a_moment
  pasted_is "$1"
}

# --- The roads ------------------------------------------------------------------------------------
note="Meeting notes for Tuesday"
report="Quarterly report draft"
link="https://example.com/vellorin/roads"
code=$'function add(a, b) {\n  return a + b;\n}'
colour="#7c5cff"

road_shortcut() {
  hide_main
  focus_target
  press_shortcut
  check "Ctrl+Shift+V in another application shows the window" wait_for 10 main_shown
  check "  ... with the focus" wait_for 10 main_focused
  check "  ... centred, two fifths of the free height above it ($placed)" test "$(main_position)" = "$placed"
  press_shortcut
  check "  ... and again hides it" wait_for 10 main_hidden
  check "  ... and the application has the focus back" wait_for 10 target_focused
}

# A real drag by the logo, from the button's press to its release, moved off the window's place.
logo=(23 24)
drag_main() { # DX DY
  remember_main || return 1
  local X Y
  eval "$(xdotool getwindowgeometry --shell "$main_xid")"
  local from_x=$((X + logo[0])) from_y=$((Y + logo[1]))
  xdotool mousemove "$from_x" "$from_y" mousedown 1
  sleep 0.2 # the page asks for the move a moment after the press
  xdotool mousemove $((from_x + $1 / 2)) $((from_y + $2 / 2))
  sleep 0.1
  xdotool mousemove $((from_x + $1)) $((from_y + $2))
  sleep 0.2
  xdotool mouseup 1
}
road_drag_show() {
  local dragged="$((${placed%,*} + 200)),$((${placed#*,} + 150))"
  show_main || return
  drag_main 200 150
  check "a drag by the logo moves the window ($dragged)" wait_for 5 main_at "$dragged"
  press_shortcut
  wait_for 10 main_hidden || { fail "  ... the shortcut hides it"; return; }
  xdotool mousemove 1000 60
  press_shortcut
  check "  ... the next show brings it up" wait_for 10 main_shown
  check "  ... in its place ($placed), not where it was dragged" main_at "$placed"
  check "  ... with the focus" wait_for 10 main_focused
  park_pointer
}
main_at() { [ "$(main_position)" = "$1" ]; } # X,Y

road_focus_loss() {
  show_main || return
  if ((have_wm)); then
    xdotool mousemove --window "$paste_target" 200 40 click 1
    park_pointer
    check "a click in another application hides the window" wait_for 10 main_hidden
  else # a click moves no focus without a window manager; an application can still take it
    xdotool windowfocus "$paste_target"
    check "another application taking the focus hides the window" wait_for 10 main_hidden
  fi
}

road_capture() {
  convert -size 64x48 gradient:red-blue -depth 8 "$work/picture.png"
  copy_png "$work/picture.png"
  check "a copied image is recorded" wait_for 15 has_image_row
  check "  ... with its PNG file in the images folder" image_file_saved
  local kind text
  for pair in "code:$code" "link:$link" "color:$colour" "text:$note" "text:$report"; do
    kind=${pair%%:*}
    text=${pair#*:}
    copy_recorded "$text"
    check "a copied $kind is recorded as kind $kind" test "$(kind_of "$text")" = "$kind"
  done
}

road_search_enter() {
  show_main || return
  local before
  before=$(pasted)
  search_for "Meeting"
  xdotool key Return
  check "History: a search and Enter put the clip on the clipboard" wait_for 10 clipboard_is "$note"
  check "  ... hide the window" wait_for 10 main_hidden
  check "  ... paste it into the application the user came from" wait_for 10 pasted_after "$before" "$note"
  check "  ... and count the use" use_count_is "$note" 1
}

road_shift_enter() {
  show_main || return
  local before
  before=$(pasted)
  xdotool key Down shift+Return # the second row: the report, now that the note was used last
  check "History: Shift+Enter puts the clip on the clipboard" wait_for 10 clipboard_is "$report"
  check "  ... counts the use" wait_for 5 use_count_is "$report" 1
  check "  ... and pastes nothing" nothing_pasted "$before"
}

road_double_click() {
  show_main || return
  local before
  before=$(pasted)
  # the rows: the report, the note, the colour, the link, the code, the image
  remember_main && xdotool mousemove --window "$main_xid" "$row_x" $((row_y0 + 2 * row_h)) \
    click --repeat 2 --delay 80 1
  park_pointer
  check "History: a double-click on a row puts its clip on the clipboard" wait_for 10 clipboard_is "$colour"
  check "  ... and pastes it" wait_for 10 pasted_after "$before" "$colour"
}

road_filters() { # the first clip of each list is used with Shift+Enter
  local chip want
  for chip in Text Code Colors; do
    case $chip in Text) want=$report ;; Code) want=$code ;; Colors) want=$colour ;; esac
    show_main || return
    click_chip "chip_${chip,,}"
    xdotool key shift+Return
    check "History: the chip $chip lists its kind only" wait_for 10 clipboard_is "$want"
  done
  show_main || return
  local sig
  sig=$(footer_sig)
  xdotool key Tab Tab Tab # All, Pinned, Text, Links
  wait_for 5 list_reloaded "$sig" || fail "the list follows Tab"
  xdotool key shift+Return
  check "History: Tab three times lists the links" wait_for 10 clipboard_is "$link"
  show_main || return
  click_chip chip_pinned
  xdotool key Return
  after_a_moment
  check "History: with nothing pinned the chip Pinned lists nothing, so Enter leaves the window" main_shown
}

road_pin() {
  show_main || return
  search_for "Meeting"
  xdotool key ctrl+p
  check "History: Ctrl+P pins the selected clip" wait_for 5 pinned_is "$note" 1
  click_at "${detail_pin[@]}"
  park_pointer
  check "  ... the detail's Unpin button unpins it" wait_for 5 pinned_is "$note" 0
  click_at "${detail_pin[@]}"
  park_pointer
  check "  ... and its Pin button pins it again" wait_for 5 pinned_is "$note" 1
  show_main || return
  click_chip chip_pinned
  xdotool key shift+Return
  check "  ... and the chip Pinned lists it" wait_for 10 clipboard_is "$note"
}

road_delete() {
  show_main || return
  search_for "return a"
  xdotool key Delete
  check "History: Delete removes the selected clip" wait_for 5 no_text_row "$code"
  show_main || return
  search_for "Quarterly"
  click_at "${detail_delete[@]}"
  park_pointer
  check "  ... and so does the detail's delete button" wait_for 5 no_text_row "$report"
  check "  ... the window stays shown" main_shown
}

road_image_reuse() {
  show_main || return
  local sig
  sig=$(footer_sig)
  xdotool key shift+Tab # before All comes Images
  wait_for 5 list_reloaded "$sig" || fail "the list follows Shift+Tab"
  xdotool key shift+Return
  check "History: an image clip goes back on the clipboard as the same picture" \
    wait_for 10 clipboard_has_image "$work/picture.png"
  check "  ... and the window hides" wait_for 10 main_hidden
}

snippets() { sql "SELECT title || '|' || keyword || '|' || content FROM snippets;"; }
snippets_are() { [ "$(snippets)" = "$1" ]; }
snippet_shown() { colour_in "${snippet_title[@]}" "${bg[@]}"; } # the editor's title field is there
road_snippets() {
  open_view snippets || return
  xdotool key ctrl+n
  sleep 0.3 # the title field takes the focus on the next frame
  xdotool type --delay 20 "Greeting"
  xdotool key Tab
  xdotool type --delay 20 "hi there" # the keyword field drops the blank
  xdotool key Tab
  xdotool type --delay 20 "Hello from Vellorin"
  xdotool key ctrl+s
  check "Snippets: Ctrl+N, the three fields and Ctrl+S save a new snippet" \
    wait_for 5 snippets_are "Greeting|hithere|Hello from Vellorin"
  click_at "${snippet_content[@]}"
  park_pointer
  xdotool key ctrl+End
  xdotool type --delay 20 ", again"
  xdotool key ctrl+s
  check "  ... an edit of its content is saved" wait_for 5 snippets_are "Greeting|hithere|Hello from Vellorin, again"
  check "  ... as the same snippet, updated later than created" \
    count_is "SELECT count(*) FROM snippets WHERE updated_at > created_at;" 1

  local before
  before=$(pasted)
  open_view snippets || return
  wait_for 5 snippet_shown || fail "the snippet is selected when the view opens"
  xdotool key Return
  check "  ... Enter uses the selected snippet: the clipboard holds it" \
    wait_for 10 clipboard_is "Hello from Vellorin, again"
  check "  ... it is pasted into the application" wait_for 10 pasted_after "$before" "Hello from Vellorin, again"
  check "  ... and its use is counted" count_is "SELECT use_count FROM snippets;" 1

  open_view snippets || return
  wait_for 5 snippet_shown || fail "the snippet is selected when the view opens"
  click_at "${snippet_delete[@]}"
  park_pointer
  check "  ... the delete button removes it" wait_for 5 count_is "SELECT count(*) FROM snippets;" 0
}

road_paste_on_select() {
  open_view settings || return
  click_at "$switch_x" "$paste_y"
  park_pointer
  check "Settings: Paste on select off is stored" wait_for 5 setting_is pasteOnSelect 0
  check "  ... and the switch shows off" wait_for 5 switch_off "$switch_x" "$paste_y"
  local before uses
  before=$(pasted)
  uses=$(use_count "$link")
  show_main || return
  search_for "example.com"
  xdotool key Return
  check "  ... then Enter puts the clip on the clipboard" wait_for 10 use_count_is "$link" $((uses + 1))
  check "  ... (the clipboard holds it)" clipboard_is "$link"
  check "  ... and pastes nothing" nothing_pasted "$before"
  open_view settings || return
  click_at "$switch_x" "$paste_y"
  park_pointer
  check "  ... turned on again it is stored" wait_for 5 setting_is pasteOnSelect 1
  check "  ... and the switch shows on" wait_for 5 switch_on "$switch_x" "$paste_y"
}

entry="$XDG_CONFIG_HOME/autostart/Vellorin.desktop"
entry_written() { grep -q '^Exec=.*vellorin.* --hidden' "$entry" 2>/dev/null; }
road_launch_at_login() {
  open_view settings || return
  click_at "$switch_x" "$login_y"
  park_pointer
  check "Settings: Launch at login on writes the autostart entry, which starts with --hidden" \
    wait_for 5 entry_written
  check "  ... stores the setting" setting_is launchAtLogin 1
  check "  ... and the switch shows on" wait_for 5 switch_on "$switch_x" "$login_y"
  click_at "$switch_x" "$login_y"
  park_pointer
  check "  ... off removes the entry" wait_for 5 test ! -e "$entry"
  check "  ... and the switch shows off" wait_for 5 switch_off "$switch_x" "$login_y"
}

road_capture_switch() {
  open_view settings || return
  click_at "$switch_x" "$capture_y"
  park_pointer
  check "Settings: Capture clipboard off: the switch shows off" wait_for 5 switch_off "$switch_x" "$capture_y"
  check "  ... and the header's paused pill" wait_for 5 pill_shown
  local text="copied while paused by the switch"
  copy_text "$text"
  after_a_few_polls
  check "  ... a copy is not recorded" no_text_row "$text"
  click_at "$switch_x" "$capture_y"
  park_pointer
  check "  ... on again: the switch shows on" wait_for 5 switch_on "$switch_x" "$capture_y"
  check "  ... the pill goes" wait_for 5 pill_gone
  check "  ... and what was copied during the pause is recorded" wait_for 10 has_text_row "$text"
}

road_paused_pill() {
  open_view settings || return
  click_at "$switch_x" "$capture_y"
  park_pointer
  wait_for 5 pill_shown || fail "the paused pill shows"
  local text="copied while paused for the pill"
  copy_text "$text"
  after_a_few_polls
  click_at "${pill_at[@]}"
  park_pointer
  check "The header's paused pill resumes capture: the pill goes" wait_for 5 pill_gone
  check "  ... the Capture clipboard switch shows on" wait_for 5 switch_on "$switch_x" "$capture_y"
  check "  ... and the copy made while paused is recorded" wait_for 10 has_text_row "$text"
}

road_capture_images() {
  open_view settings || return
  local images
  images=$(image_rows)
  click_at "$switch_x" "$images_y"
  park_pointer
  check "Settings: Capture images off is stored" wait_for 5 setting_is captureImages 0
  check "  ... and the switch shows off" wait_for 5 switch_off "$switch_x" "$images_y"
  convert -size 40x30 gradient:green-yellow -depth 8 "$work/second.png"
  copy_png "$work/second.png"
  after_a_few_polls
  copy_recorded "a text after the skipped image"
  check "  ... a copied image is not recorded, though texts still are" test "$(image_rows)" = "$images"
  click_at "$switch_x" "$images_y"
  park_pointer
  check "  ... on again it is stored" wait_for 5 setting_is captureImages 1
  copy_png "$work/second.png"
  check "  ... and images are recorded again" wait_for 15 image_rows_are $((images + 1))
}

road_theme() {
  open_view settings || return
  local i name at
  for i in 1 0; do # the token colours' index: dark, then light
    name=$( ((i)) && echo dark || echo light)
    at="theme_$name"
    click_at "${!at}" "$theme_y"
    park_pointer
    check "Settings: Appearance $name is stored" wait_for 5 setting_is theme "$name"
    check "  ... and the page turns $name" wait_for 5 colour_is "${page_bg[@]}" "${bg[i]}"
    check "  ... its scrollbar thumb is --line" wait_for 5 colour_is "${thumb_top[@]}" "${line[i]}"
    scroll_settings end
    check "  ... and the history-limit list is filled with --surface" colour_is "${limit_fill[@]}" "${surface[i]}"
    scroll_settings top
  done
  click_at "$theme_system" "$theme_y"
  park_pointer
  check "Settings: Appearance System is stored" wait_for 5 setting_is theme system
  check "  ... and follows the system's light look" wait_for 5 colour_is "${page_bg[@]}" "${bg[0]}"
}

road_history_limit() {
  # 120 older clips, so that the smallest limit prunes
  sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
       INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
       SELECT 'text', 'older clip ' || i, 'older clip ' || i, printf('t:%016x', i), i, i FROM n;"
  local pins
  pins=$(pinned)
  open_view settings || return
  scroll_settings end
  click_at "${limit_list[@]}"
  wait_for 5 menu_open || fail "the history-limit list opens"
  xdotool key Up Up Return # from 500 items to 100 items
  check "Settings: Keep the last 100 items is stored" wait_for 5 setting_is historyLimit 100
  check "  ... and the history is pruned to 100 unpinned clips" wait_for 5 unpinned_are 100
  check "  ... the oldest went, the newest stayed" has_text_row "a text after the skipped image"
  check "  ... the pinned clips stay" test "$(pinned)" = "$pins"
}

road_clear_history() {
  open_view settings || return
  scroll_settings end
  local rows row
  rows=$(row_count)
  row=$(region_sig "${clear_row[@]}")
  click_at "${clear_at[@]}"
  park_pointer
  check "Settings: Clear… asks for a confirmation" wait_for 5 region_changed "$row" "${clear_row[@]}"
  click_at "${cancel_at[@]}"
  park_pointer
  check "  ... Cancel closes it" wait_for 5 region_back "$row" "${clear_row[@]}"
  check "  ... and keeps every clip" test "$(row_count)" = "$rows"
  click_at "${clear_at[@]}"
  wait_for 5 region_changed "$row" "${clear_row[@]}"
  click_at "${yes_at[@]}"
  park_pointer
  check "  ... Yes, clear deletes every unpinned clip" wait_for 5 unpinned_are 0
  check "  ... keeps the pinned one" has_text_row "$note"
  check "  ... deletes the image files" wait_for 5 no_image_files
  check "  ... and closes the confirmation" wait_for 5 region_back "$row" "${clear_row[@]}"
}

road_tray_toggle() {
  show_main || return
  local icon
  icon=$(tray_icon) || { fail "the tray icon is there"; return; }
  xdotool mousemove --window "$icon" 8 8 click 1
  check "Tray: a left click hides the shown window" wait_for 10 main_hidden
  xdotool mousemove --window "$icon" 8 8 click 1
  check "  ... and a second one shows it" wait_for 10 main_shown
  check "  ... in its place" test "$(main_position)" = "$placed"
  check "  ... with the focus" wait_for 10 main_focused
  park_pointer
}

road_tray_open() {
  hide_main
  choose_tray_item 1
  check "Tray: Open Vellorin shows the window" wait_for 10 main_shown
  check "  ... with the focus" wait_for 10 main_focused
}

road_tray_pause() {
  hide_main
  local unchecked text="copied while paused from the tray"
  unchecked=$(menu_marks) || { fail "the tray menu opens and draws"; return; }
  choose_tray_item 2
  check "Tray: Pause capture puts the check mark on its item" wait_for 5 marks_differ "$unchecked"
  show_main
  check "  ... and the page shows the paused pill" wait_for 5 pill_shown
  copy_text "$text"
  after_a_few_polls
  check "  ... a copy is not recorded" no_text_row "$text"
  choose_tray_item 2
  check "  ... chosen again it takes the mark off" wait_for 5 marks_are "$unchecked"
  check "  ... and the copy made while paused is recorded" wait_for 10 has_text_row "$text"
  show_main
  check "  ... and the pill goes" wait_for 5 pill_gone
}
marks_differ() { local now; now=$(menu_marks) && [ "$now" != "$1" ]; }
marks_are() { local now; now=$(menu_marks) && [ "$now" = "$1" ]; }

road_second_start() {
  hide_main
  local rows status
  rows=$(row_count)
  "$exe" >"$work/second.out" 2>"$work/second.err" &
  local second=$!
  started $second
  wait_for 15 bash -c "! kill -0 $second 2>/dev/null"
  wait $second
  status=$?
  check "A second start exits with code 0" test $status -eq 0
  check "  ... writes nothing to standard error" test ! -s "$work/second.err"
  check "  ... the running program shows its window" wait_for 10 main_shown
  check "  ... in its place" test "$(main_position)" = "$placed"
  check "  ... and nothing was recorded twice" test "$(row_count)" = "$rows"
}

road_settings_quit() {
  open_view settings || return
  scroll_settings end
  local rows pins
  rows=$(row_count)
  pins=$(pinned)
  click_at "${quit_at[@]}"
  check "Settings: Quit Vellorin ends the program with exit code 0" exited_cleanly
  check "  ... and the tray icon goes" wait_for 10 no_tray_icon
  start_app --hidden
  check "  ... a start with --hidden comes up in the tray with the window hidden" wait_for 30 started_up
  check "  ... and finds every clip" test "$(row_count)" = "$rows"
  check "  ... pinned or not" test "$(pinned)" = "$pins"
}

# The program's own complaints: its "vellorin: " lines and GLib's warnings about it. (The web
# process may say that the session has no accessibility bus; that is the session's matter.)
own_complaints() { grep -E '^vellorin: |\(vellorin:[0-9]+\)' "$log"; }
quiet_run() { ! own_complaints >/dev/null; }

road_tray_quit() {
  check "Tray: Quit Vellorin ends the program with exit code 0" quit_via_tray
  check "  ... and the tray icon goes" wait_for 10 no_tray_icon
}

# --- The table ------------------------------------------------------------------------------------
# "both": the road depends on focus, placement, the paste or the tray, and runs in both suites;
# "wm": only the page decides it, and it runs once, with the window manager.
roads=(
  "road_shortcut        | both | the shortcut shows the window over another application and hides it"
  "road_drag_show       | both | the window dragged by its logo is placed again at the next show"
  "road_focus_loss      | both | the window hides when another application takes the focus"
  "road_capture         | both | copies of each kind are recorded"
  "road_search_enter    | both | History: search and Enter paste into the application"
  "road_shift_enter     | both | History: Shift+Enter only copies"
  "road_double_click    | both | History: a double-click pastes"
  "road_filters         | wm   | History: the filter chips and Tab"
  "road_pin             | wm   | History: Ctrl+P and the pin button"
  "road_delete          | wm   | History: Delete and the delete button"
  "road_image_reuse     | both | History: an image clip is reused"
  "road_snippets        | both | Snippets: new, save, edit, use, delete"
  "road_paste_on_select | both | Settings: Paste on select"
  "road_launch_at_login | wm   | Settings: Launch at login"
  "road_capture_switch  | wm   | Settings: Capture clipboard pauses and resumes"
  "road_paused_pill     | wm   | Header: the paused pill resumes"
  "road_capture_images  | wm   | Settings: Capture images"
  "road_theme           | wm   | Settings: Appearance"
  "road_history_limit   | wm   | Settings: Keep the last"
  "road_clear_history   | wm   | Settings: Clear history"
  "road_tray_toggle     | both | Tray: left clicks"
  "road_tray_open       | both | Tray: Open Vellorin"
  "road_tray_pause      | both | Tray: Pause capture"
  "road_second_start    | both | A second start"
  "road_settings_quit   | both | Settings: Quit Vellorin"
  "road_tray_quit       | both | Tray: Quit Vellorin"
)

# A roads suite after its window manager, if any: the tray, the paste target and a first start,
# then every road of the table.
run_road_suite() {
  start_tray
  start_paste_target || { echo "e2e: the paste target did not start"; exit 1; }
  # The pointer rests where the window comes up. Without a window manager the focus then follows
  # the pointer until the window takes it; that change is no loss of the focus.
  xdotool mousemove 640 400
  start_app
  check "a first start shows the window" wait_for 30 main_shown
  check "  ... under the pointer, with the focus" wait_for 10 main_focused
  check "  ... and its tray icon" wait_for 10 has_tray_icon
  check "  ... and the page draws" wait_for 20 window_not_blank
  check "  ... and the window stays shown" main_shown
  park_pointer
  local row rows=()
  for row in "${roads[@]}"; do
    if ((have_wm)) || [[ $row == *"| both |"* ]]; then rows+=("$row"); fi
  done
  run_roads "${rows[@]}"
  check "the program complained of nothing on any road" quiet_run
}
