#!/usr/bin/env bash
# The store through crashes: while distinct texts and images are copied, the real program is
# killed with SIGKILL at a random moment and started again, 20 times (VELLORIN_E2E_KILLS). After
# each kill the database passes its integrity check, every image row names a PNG that decodes to
# the row's size, the pinned clips are there and the unpinned ones number at most the history
# limit; after each restart every row that another process saw committed before the kill is there.
# Then a file damaged at a stored image's name (random bytes, empty, a hard link) is written again
# at the next copy of that image.
source "$(dirname "$0")/../lib.sh" "$@"

kills=${VELLORIN_E2E_KILLS:-20}
limit=12 # small, so that pruning (and the removal of pruned image files) runs in every cycle
pinned=2

now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
hashes() { sql "SELECT hash FROM clips;" | LC_ALL=C sort; }
unpinned_count() { sql "SELECT count(*) FROM clips WHERE pinned = 0;"; }
pinned_count() { sql "SELECT count(*) FROM clips WHERE pinned <> 0;"; }
write_sql() { sqlite3 -batch "$db" "$1" >/dev/null; }

# The clipboard's owner: each copy is a new xclip, and the one before it leaves.
owner_pid=""
own() { # own TARGET FILE
  xclip -selection clipboard -t "$1" -quiet -i "$2" >/dev/null 2>&1 &
  owner_pid=$!
  started "$owner_pid"
}
copies=0
copy_next() { # a distinct text (every fifth one 256 KiB long) or, every third copy, a distinct image
  copies=$((copies + 1))
  if ((copies % 3 == 0)); then
    convert -size 640x400 xc: +noise Random "$work/copy-$copies.png"
    own image/png "$work/copy-$copies.png"
  else
    printf 'durability %d %d%d' "$copies" "$RANDOM" "$RANDOM" >"$work/copy.txt"
    ((copies % 5 == 0)) && head -c 262144 /dev/urandom | base64 -w 100 >>"$work/copy.txt"
    own UTF8_STRING "$work/copy.txt"
  fi
}
restart() { # after a kill: the old tray icon is gone, the new instance is up
  wait_for 10 no_tray_icon
  start_app --hidden
  wait_for 30 started_up
}

start_tray

# --- A first start, then a small history limit and two pinned clips -------------------------------
start_app --hidden
check "a first start starts up" wait_for 30 started_up
for n in $(seq "$pinned"); do
  text="pinned for good $n $RANDOM"
  copy_text "$text"
  wait_for 15 has_text_row "$text"
done
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null
write_sql "INSERT INTO settings (key, value) VALUES ('settings', '{\"historyLimit\":$limit}')
           ON CONFLICT(key) DO UPDATE SET value = excluded.value;
           UPDATE clips SET pinned = 1;"
check "the history limit of $limit and $pinned pinned clips are stored" test "$(pinned_count)" = "$pinned"

# --- Kills at random moments ---------------------------------------------------------------------
lost=() corrupt=() broken=() over=() unpinned_lost=() no_restart=()
seen_total=0 images_checked=0 mid_write=0 before_pruning=0
restart || no_restart+=("the start before the first kill")
for cycle in $(seq "$kills"); do
  # Copies come every 150 to 450 ms (an image takes longer to make), about as fast as the watcher
  # polls, so that the kill often falls inside a read, a store or an image write.
  kill_at=$(($(now_ms) + 300 + RANDOM % 2700))
  while (($(now_ms) < kill_at)); do
    copy_next
    sleep "0.$((150 + RANDOM % 300))"
  done
  # Stopped first, so that what another process sees committed is all that the program has
  # committed when the kill comes (a store or a pruning after the look would change it).
  kill -STOP "$app_pid"
  seen=$(hashes)
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null
  kill "$owner_pid" 2>/dev/null # no owner at the restart: nothing is captured before the check
  rm -f "$work"/copy-*.png
  seen_total=$((seen_total + $(wc -l <<<"$seen")))

  compgen -G "$data_dir/images/*.partial" >/dev/null && mid_write=$((mid_write + 1))
  (($(unpinned_count) > limit)) && before_pruning=$((before_pruning + 1))
  integrity_ok || corrupt+=("kill $cycle: $(sql "PRAGMA integrity_check;" | head -3 | tr '\n' ' ')")
  if ! why=$(image_rows_sound); then broken+=("kill $cycle: $why"); fi
  images_checked=$((images_checked + $(sql "SELECT count(*) FROM clips WHERE kind = 'image';")))
  [ "$(pinned_count)" = "$pinned" ] || unpinned_lost+=("kill $cycle: $(pinned_count) pinned")
  # The clip is stored and the history pruned by separate statements, each committed by itself:
  # a kill between them leaves one clip over the limit until the next capture prunes it.
  (($(unpinned_count) <= limit + 1)) || over+=("kill $cycle: $(unpinned_count) unpinned clips")

  restart || { no_restart+=("after kill $cycle"); continue; }
  missing=$(LC_ALL=C comm -23 <(echo "$seen") <(hashes))
  [ -z "$missing" ] || lost+=("kill $cycle: $(echo "$missing" | tr '\n' ' ')")
done

report() { # report DESCRIPTION ARRAY...: one check for all kills, naming what went wrong
  local what=$1
  shift
  if (($#)); then
    fail "$what"
    printf '       %s\n' "$@"
  else
    pass "$what"
  fi
}
report "the program starts again after each of $kills kills" "${no_restart[@]}"
report "after each kill the database passes its integrity check" "${corrupt[@]}"
report "  ... every image row names a PNG that decodes to its size ($images_checked checked)" "${broken[@]}"
report "  ... the $pinned pinned clips are there" "${unpinned_lost[@]}"
report "  ... at most $limit unpinned clips remain, or one more when the kill fell before pruning" "${over[@]}"
report "after each restart every row seen committed before the kill is there ($seen_total seen)" "${lost[@]}"
echo "     $copies copies in $kills cycles; $mid_write kills fell inside an image write (a .partial" \
  "file was left), $before_pruning between a stored clip and its pruning"

# The next capture prunes to the limit again, and a quit still exits cleanly.
text="after the kills $RANDOM"
copy_text "$text"
check "a copy after the last restart is recorded" wait_for 15 has_text_row "$text"
check "  ... and the history holds $limit unpinned clips at most" test "$(unpinned_count)" -le "$limit"

# --- A damaged file at an image's final name ---------------------------------------------------------
# What a power cut, a full disk or another program can leave under the name of a stored image: the
# next copy of that image writes the file again, and a file elsewhere that shared its bytes stays.
random_bytes() { head -c 3000 /dev/urandom >"$1"; }
empty_file() { : >"$1"; }
hard_link() { rm -f "$1" && ln "$work/elsewhere.bin" "$1"; }
head -c 3000 /dev/urandom >"$work/elsewhere.bin"
elsewhere_sum=$(md5sum <"$work/elsewhere.bin")
used_at() { sql "SELECT last_used_at FROM clips WHERE image_path = '$1';"; }
used_after() { [ "$(used_at "$1")" -gt "$2" ] 2>/dev/null; }
image_used_since() { [ "$(sql "SELECT count(*) FROM clips WHERE kind = 'image' AND last_used_at >= $1;")" -ge 1 ]; }
for damage in random_bytes empty_file hard_link; do
  convert -size 320x200 xc: +noise Random "$work/damaged.png"
  since=$(now_ms)
  copy_png "$work/damaged.png"
  wait_for 15 image_used_since "$since"
  path=$(sql "SELECT image_path FROM clips WHERE kind = 'image' ORDER BY last_used_at DESC LIMIT 1;")
  before=$(used_at "$path")
  $damage "$path"
  text="between two copies of the image, $damage $RANDOM"
  copy_text "$text"
  wait_for 15 has_text_row "$text"
  copy_png "$work/damaged.png"
  check "an image copied again after its file was damaged ($damage) moves its row up" \
    wait_for 15 used_after "$path" "$before"
  check "  ... and its file is written again" image_rows_sound "image_path = '$path'"
  check "  ... as a file of its own" test "$(stat -c %h "$path")" = 1
done
check "  ... and the file that shared a hard link keeps its bytes" test "$(md5sum <"$work/elsewhere.bin")" = "$elsewhere_sum"
check "Quit Vellorin exits with code 0" quit_via_tray
check "the database passes its integrity check at the end" integrity_ok

finish_suite
