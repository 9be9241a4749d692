#!/usr/bin/env bash
# The program with a full history of big texts: 200 clips of 2 MiB. It starts with them, shows
# its list, searches them, hands the selected one over whole, and survives copies of 2,000,000
# bytes made while its window is shown (8 rounds of a big text and a small one, 20 times).
source "$(dirname "$0")/../lib.sh" "$@"

clips=200
repeats=${VELLORIN_E2E_BIG_REPEATS:-20}

# The list pane (left) and the detail pane (right), in window coordinates.
list_sig() { region_sig 12 140 330 300; }
detail_sig() { region_sig 400 70 400 300; }
used_once() { [ "$(sql "SELECT use_count FROM clips WHERE id = $1;")" = 1 ]; }
copy_file() {
  xclip -selection clipboard -quiet -i "$1" >/dev/null 2>&1 &
  started $!
}
show_main() {
  main_shown && return 0
  press_shortcut
  wait_for 20 main_shown && wait_for 20 window_not_blank
}
# The window's content no longer changes (two looks a second apart are the same).
window_still() {
  local first
  first=$(region_sig 0 0 820 520)
  sleep 1
  [ "$(region_sig 0 0 820 520)" = "$first" ]
}
crashed_in_log() { grep -Eq 'panic|Segmentation|Aborted|int3|Trace/breakpoint' "$log"; }

start_wm
start_tray
start_app --hidden
check "the program makes its data folder" wait_for 30 started_up
check "  ... and quits" quit_via_tray

# The history is written straight into the file: 200 texts of 2 MiB, each a number and
# hexadecimal digits; clip 150 holds the one word "needle", 1 MiB into its text.
sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $clips)
     INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at)
     SELECT 'text',
            printf('%4d ', i) || substr(hex(randomblob(524288)), 1, 1048576) ||
              CASE i WHEN 150 THEN 'needle' ELSE '000000' END || substr(hex(randomblob(524288)), 1, 1048565),
            printf('big clip %d', i), printf('t:%016x', i), 1000 + i, 1000 + i FROM n;"
check "the history holds $clips clips of 2 MiB" \
  test "$(sql "SELECT count(*) FROM clips WHERE length(CAST(content AS BLOB)) >= 2097152;")" = $clips

start_app --hidden
check "the program starts with that history" wait_for 60 started_up
press_shortcut
check "the first show draws the window" wait_for 30 window_not_blank
check "  ... and gives it the focus" wait_for 20 main_focused
wait_for 30 window_still
before=$(list_sig)

# A search for what lies beyond the heads the list carries, typed as a user types; Escape clears
# it and the full list comes back.
xdotool type --delay 30 "needle"
check "a search narrows the list to the clip that holds the word" wait_for 30 region_changed "$before" 12 140 330 300
xdotool key Escape
check "  ... and clearing it brings the whole list back" wait_for 30 region_back "$before" 12 140 330 300

# A selection shows another clip; Shift+Enter uses that clip and hides the window.
wait_for 30 window_still
detail=$(detail_sig)
xdotool key Down
check "a selection changes the detail" wait_for 30 region_changed "$detail" 400 70 400 300
second=$(sql "SELECT id FROM clips ORDER BY pinned DESC, last_used_at DESC LIMIT 1 OFFSET 1;")
xdotool key shift+Return
check "  ... and Shift+Enter uses that clip" wait_for 30 used_once "$second"
check "  ... and hides the window" wait_for 10 main_hidden

# Big copies while the window is shown: each brings a new list into the page at once.
texts="$work/texts"
mkdir -p "$texts"
for ((round = 0; round < 8; round++)); do
  { printf 'big round %d ' "$round"; head -c 1500000 /dev/urandom | base64 -w0; } | head -c 2000000 >"$texts/$round"
done
alive=1
for ((r = 1; r <= repeats && alive; r++)); do
  show_main || fail "the window shows again before repeat $r"
  for ((round = 0; round < 8; round++)); do
    # Each text is distinct in each repeat: its first bytes carry the repeat.
    printf 'big round %d repeat %03d' "$round" "$r" | dd of="$texts/$round" conv=notrunc status=none
    copy_file "$texts/$round"
    sleep 1.5
    copy_text "small $r.$round"
    sleep 1.2
    app_alive || { alive=0; break; }
  done
done
check "$repeats times 8 copies of 2,000,000 bytes with the window shown, and the program runs" test "$alive" = 1
check "  ... and its output tells of no crash" eval '! crashed_in_log'
check "  ... and the last small copy is recorded" wait_for 15 has_text_row "small $repeats.7"
check "  ... and the big texts are stored whole" \
  test "$(sql "SELECT count(*) FROM clips WHERE content LIKE 'big round % repeat $(printf %03d "$repeats")%' AND length(content) = 2000000;")" = 8
check "the window still shows its list" show_main

finish_suite
