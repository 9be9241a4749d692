#!/usr/bin/env bash
# The real program when its surroundings fail: the database held by another process for 3 s and
# for 10 s, the images folder removed, replaced by a file or a link and made read-only while it
# runs, the database file removed or replaced while it runs, a link, a FIFO or another user's file
# at the database path while it runs and at start-up, the data folder on a full file system, and
# clipboard owners that never finish an answer. Each fault
# that loses a clip writes its one line, what was stored stays sound, and capture goes on.

# The mounts (a small tmpfs, a read-only bind) live in a mount namespace of the suite's own, so
# that none outlives the run; where no namespace can be made, the checks that need them are skipped.
if [ -z "${VELLORIN_E2E_MOUNTS:-}" ]; then
  if unshare --mount --propagation private true 2>/dev/null; then
    exec env VELLORIN_E2E_MOUNTS=own unshare --mount --propagation private bash "$0" "$@"
  fi
  export VELLORIN_E2E_MOUNTS=none
fi
source "$(dirname "$0")/../lib.sh" "$@"

need_scripted_owner
can_mount() {
  [ "$VELLORIN_E2E_MOUNTS" = own ] || return 1
  mkdir -p "$work/probe" && mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null && umount "$work/probe"
}
skip() { echo "skip - $1"; }

# Standard-error lines written since the last mark.
log_mark=0
mark_log() { log_mark=$(wc -l <"$log"); }
new_lines() { tail -n "+$((log_mark + 1))" "$log"; }
logged() { new_lines | grep -qF "$1"; }
not_logged() { ! logged "$1"; }

no_text_row() { ! has_text_row "$1"; }
count_is() { [ "$(sql "SELECT count(*) FROM clips WHERE $1;")" = "$2" ]; } # count_is WHERE COUNT
image_rows() { sql "SELECT count(*) FROM clips WHERE kind = 'image';"; }
has_image_rows() { [ "$(image_rows)" = "$1" ]; }
picture() { # picture NAME: a distinct PNG
  convert -size 320x200 xc: +noise Random "$work/$1.png"
  echo "$work/$1.png"
}
stored_sound() { integrity_ok && image_rows_sound >/dev/null; }

start_tray
start_app --hidden
check "the program starts up" wait_for 30 started_up
first="before the faults $RANDOM"
copy_text "$first"
check "a copied text is recorded" wait_for 15 has_text_row "$first"

# --- The database held by another process ---------------------------------------------------------
# sqlite3 takes the write lock and signals it through a file, holds it SECONDS, then commits.
holder=""
hold_database() { # hold_database SECONDS
  rm -f "$work/held"
  { printf 'BEGIN EXCLUSIVE;\n.system touch %s\n' "$work/held"; sleep "$1"; printf 'COMMIT;\n'; } |
    sqlite3 -batch "$db" >/dev/null 2>&1 &
  holder=$!
  started "$holder"
  wait_for 10 test -e "$work/held"
}
holder_running() { kill -0 "$holder" 2>/dev/null; }
locked_line="vellorin: failed to store clip: database is locked"

mark_log
hold_database 3
during="while held for 3 s $RANDOM"
copy_text "$during"
check "a copy while another process holds the database for 3 s is recorded once it lets go" \
  wait_for 20 has_text_row "$during"
check "  ... after the busy wait, with no failure line" not_logged "failed to store clip"

mark_log
hold_database 10
during="while held for 10 s $RANDOM"
copy_text "$during"
check "a copy while it holds the database for 10 s ends the busy wait with the failure line" \
  wait_for 20 logged "$locked_line"
check "  ... before the holder lets go" holder_running
check "  ... and is not recorded" no_text_row "$during"
wait "$holder" 2>/dev/null
after="after the held database $RANDOM"
copy_text "$after"
check "  ... and capture goes on afterwards" wait_for 15 has_text_row "$after"
check "  ... and the database passes its integrity check" integrity_ok

# --- The images folder removed, replaced by a file, made read-only ------------------------------------
images="$data_dir/images"
saved_line="vellorin: failed to save image: "
# image_fault NAME BREAK MEND: an image copied while the folder is broken is not kept and writes
# the failure line; a text is still recorded; the same image is recorded once the folder is mended.
image_fault() {
  local name=$1 break_it=$2 mend=$3 image text before
  image=$(picture "$name")
  before=$(image_rows)
  $break_it
  mark_log
  copy_png "$image"
  check "an image copied with the images folder $name writes the failure line" wait_for 15 logged "$saved_line"
  check "  ... and is not recorded" has_image_rows "$before"
  text="text with the images folder $name $RANDOM"
  copy_text "$text"
  check "  ... while a copied text is recorded" wait_for 15 has_text_row "$text"
  $mend
  copy_png "$image"
  check "  ... and the same image is recorded once the folder is back" wait_for 15 has_image_rows $((before + 1))
  check "  ... with a sound file" image_rows_sound "id = (SELECT max(id) FROM clips)"
}
remove_images() { rm -rf "$images"; }
restore_images() { mkdir -m 700 "$images"; }
file_for_images() { rm -rf "$images" && : >"$images"; }
folder_for_images() { rm -f "$images" && mkdir -m 700 "$images"; }
# Root writes through any mode, so read-only takes a read-only bind mount of the folder on itself.
read_only_images() { mount --bind "$images" "$images" && mount -o remount,bind,ro "$images"; }
writable_images() { umount "$images"; }

# The images folder replaced by a link to a folder outside the data folder: nothing is written there.
outside_images="$work/outside-images"
link_for_images() { rm -rf "$images" && mkdir -p "$outside_images" && ln -s "$outside_images" "$images"; }
image_fault removed remove_images restore_images
image_fault "replaced by a file" file_for_images folder_for_images
image_fault "replaced by a link" link_for_images folder_for_images
check "  ... and nothing was written where the link pointed" test -z "$(ls -A "$outside_images")"
if can_mount; then
  image_fault "made read-only" read_only_images writable_images
else
  skip "the images folder made read-only: this environment cannot mount (no mount namespace)"
fi

# --- The database file removed, or another put in its place -----------------------------------------
followed_line="vellorin: the database file was removed or replaced; going on in a new one at $db"
has_schema() { [ -n "$(sql "SELECT count(*) FROM snippets;")" ] && [ -n "$(sql "SELECT count(*) FROM settings;")" ]; }
# db_fault NAME ACT: the next copy says so in one line and is recorded in the file now at the
# database's path, which has the schema; the copy after it writes no line. Nothing here opens
# the database before the program has noticed: whoever opens a file put in place of the
# program's while it runs reads the program's write-ahead log, which lies beside it, as that
# file's own.
db_fault() {
  local name=$1 act=$2 text
  mark_log
  $act
  text="after the database file was $name $RANDOM"
  copy_text "$text"
  check "a copy after the database file was $name writes the line that says so" wait_for 15 logged "$followed_line"
  check "  ... and is recorded in the file at its path" wait_for 15 has_text_row "$text"
  check "  ... which has the schema" has_schema
  text="and after that, $name $RANDOM"
  copy_text "$text"
  check "  ... and so is the next copy" wait_for 15 has_text_row "$text"
  check "  ... with that one line alone" test "$(new_lines | grep -cF "$followed_line")" = 1
}
remove_db() { rm -f "$db"; }
replace_db() {
  rm -f "$work/other.db"
  sqlite3 "$work/other.db" "CREATE TABLE unrelated (x); INSERT INTO unrelated VALUES (1);" &&
    mv "$work/other.db" "$db"
}
db_fault removed remove_db
db_fault "replaced by another" replace_db
check "  ... which keeps what it held" test "$(sql "SELECT count(*) FROM unrelated;")" = 1

# --- A link, a FIFO or another user's file at the database path ----------------------------------
# Nothing but a plain file of the user's own is taken as the database: what stands there instead is
# named with its path in the store's failure line, left as it is (its mode too), and nothing is made
# outside the data folder; the watcher never blocks on it, and once it is gone capture goes on in a
# new file. Nothing here opens the path while something else stands there.
outside="$work/outside"
mkdir -p "$outside"
refused_line() { echo "not a plain file of the user's own but $1: $db"; }
outside_unchanged() { [ "$(cd "$outside" && ls -A | LC_ALL=C sort | xargs -r md5sum)" = "$outside_before" ]; }
mode_of() { stat -c %a "$1"; }
link_to_nothing() { ln -s "$outside/ghost.db" "$db"; }
link_to_database() {
  sqlite3 "$outside/other.db" "CREATE TABLE IF NOT EXISTS unrelated (x);" && ln -s "$outside/other.db" "$db"
}
fifo_at_db() { mkfifo -m 644 "$db"; }
other_users_file() { : >"$db" && chmod 644 "$db" && chown 65534:65534 "$db"; }
tray_answers() { menu_marks >/dev/null; }
# db_refused NAME PUT REASON: the copy after PUT at the database path is refused with REASON.
db_refused() {
  local name=$1 put=$2 reason=$3 text mode
  rm -f "$db"
  $put
  outside_before=$(cd "$outside" && ls -A | LC_ALL=C sort | xargs -r md5sum)
  mode=$(mode_of "$db")
  mark_log
  text="with $name at the database path $RANDOM"
  copy_text "$text"
  check "a copy with $name at the database path writes the failure line naming the path and the reason" \
    wait_for 15 logged "vellorin: failed to store clip: the database file was removed or replaced, and a new one cannot be made: $(refused_line "$reason")"
  check "  ... the tray still answers" tray_answers
  check "  ... nothing outside the data folder is made or changed" outside_unchanged
  check "  ... and what stands there keeps its mode" test "$(mode_of "$db")" = "$mode"
  rm -f "$db"
  text="after $name was taken away $RANDOM"
  copy_text "$text"
  check "  ... once it is gone, the next copy goes on in a new file at the path" wait_for 15 has_text_row "$text"
}
db_refused "a link to nothing" link_to_nothing "a symbolic link"
db_refused "a link to another database" link_to_database "a symbolic link"
db_refused "a FIFO" fifo_at_db "a FIFO"
if [ "$(id -u)" = 0 ]; then
  db_refused "a file of another user" other_users_file "a file of another user"
else
  skip "a file of another user at the database path: only root can make one"
fi

check "the program is still running" app_alive
check "Quit Vellorin exits with code 0" quit_via_tray

# The same at start-up: the start ends at once with the reason, before any tray icon, and
# changes nothing; a later start on a plain file runs as ever.
app_gone() { ! app_alive; }
mv "$db" "$work/kept.db"
for start_case in "a link to nothing:link_to_nothing:a symbolic link" "a FIFO:fifo_at_db:a FIFO"; do
  IFS=: read -r name put reason <<<"$start_case"
  rm -f "$db" "$db-wal" "$db-shm"
  $put
  outside_before=$(cd "$outside" && ls -A | LC_ALL=C sort | xargs -r md5sum)
  mark_log
  start_app --hidden
  if wait_for 20 app_gone; then
    pass "a start with $name at the database path ends"
    wait "$app_pid"
    check "  ... with a failure status" test $? != 0
  else
    fail "a start with $name at the database path ends"
    kill -KILL "$app_pid"
    wait "$app_pid" 2>/dev/null
  fi
  app_pid=""
  check "  ... and the set-up hook's line naming the path and the reason" \
    logged "Failed to setup app: error encountered during setup hook: $(refused_line "$reason")"
  check "  ... nothing outside the data folder is made or changed" outside_unchanged
done
rm -f "$db"
mv "$work/kept.db" "$db"

# --- The data folder on a full file system ------------------------------------------------------
if can_mount; then
  mount -t tmpfs -o size=8m,mode=700 tmpfs "$data_dir"
  kept="kept through a full disk $RANDOM"
  copy_text "$kept" # what the first poll finds
  start_app --hidden
  check "a start with the data folder on an 8 MiB tmpfs starts up" wait_for 30 started_up
  check "  ... and records what is on the clipboard" wait_for 15 has_text_row "$kept"
  image=$(picture full-disk)
  copy_png "$image"
  check "  ... and a copied image" wait_for 15 has_image_rows 1
  dd if=/dev/zero of="$data_dir/filler" bs=64k >/dev/null 2>&1 # until the file system is full
  mark_log
  { printf 'a full disk %s ' "$RANDOM"; head -c 1100000 /dev/urandom | base64 -w 0; } >"$work/big.txt"
  xclip -selection clipboard -quiet -i "$work/big.txt" >/dev/null 2>&1 &
  started $!
  check "a 1.5 MB text copied onto a full disk writes the failure line" \
    wait_for 20 logged "vellorin: failed to store clip: database or disk is full"
  other=$(picture full-disk-2)
  copy_png "$other"
  check "an image copied onto a full disk writes the failure line" wait_for 15 logged "$saved_line"
  check "  ... the database passes its integrity check" integrity_ok
  check "  ... and what was stored before is there, image included" count_is "content = '$kept' OR kind = 'image'" 2
  check "  ... with a sound image file" image_rows_sound
  rm -f "$data_dir/filler"
  after="after the full disk $RANDOM"
  copy_text "$after"
  check "once there is room again a copied text is recorded" wait_for 15 has_text_row "$after"
  copy_png "$other"
  check "  ... and so is the image that did not fit" wait_for 15 has_image_rows 2
  xclip -selection clipboard -quiet -i "$work/big.txt" >/dev/null 2>&1 &
  started $!
  check "  ... and the text that did not fit" wait_for 20 count_is "length(content) > 1000000" 1
  check "  ... and the store stays sound" stored_sound
  check "Quit Vellorin exits with code 0" quit_via_tray
  umount "$data_dir"
else
  skip "the data folder on a full file system: this environment cannot mount a tmpfs (no mount namespace)"
fi

# --- Owners that never finish an answer ------------------------------------------------------------
now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
within_ms() { # within_ms MS SINCE_MS COMMAND...: COMMAND holds before MS milliseconds have passed
  local deadline=$(($2 + $1))
  shift 2
  until "$@"; do
    (($(now_ms) < deadline)) || return 1
    sleep 0.05
  done
}
take_clipboard() { # take_clipboard NAME DATA OPTIONS... TARGET: a scripted owner, owning on return
  local name=$1 data=$2
  shift 2
  : >"$work/$name.out"
  printf '%s' "$data" | "$owner_tool" "$@" >"$work/$name.out" 2>>"$work/owner.log" &
  owner=$!
  started "$owner"
  wait_for 10 grep -q owning "$work/$name.out"
}
start_app --hidden
check "the program starts again on its data folder" wait_for 30 started_up
for script in "--silent:that never answers" "--chunk 1 --delay-ms 900:that sends INCR one byte every 0.9 s"; do
  options=${script%%:*} what=${script#*:}
  # shellcheck disable=SC2086 # the owner's options
  take_clipboard stalling "never all of it $(printf '%060d' 0)" $options UTF8_STRING
  stalling=$owner
  sleep 1 # the watcher is inside its read of this owner now
  next="after an owner $what $RANDOM"
  take_clipboard next "$next" UTF8_STRING
  owned_at=$(now_ms)
  check "with an owner $what, the next owner's text is recorded within 2 s of its taking the clipboard" \
    within_ms 2000 "$owned_at" has_text_row "$next"
  echo "     recorded after $(($(now_ms) - owned_at)) ms"
  kill "$stalling" "$owner" 2>/dev/null
done
check "Quit Vellorin exits with code 0" quit_via_tray

finish_suite
