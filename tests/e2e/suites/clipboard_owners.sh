#!/usr/bin/env bash
# The real program against clipboard owners that answer slowly, never, in Latin-1, only as TEXT
# (answered as COMPOUND_TEXT too) or text/plain, with bytes that are not UTF-8, or far too much,
# and its data folder: the user's alone from the first start, tightened at a restart, with
# leftovers of a killed image write removed.
source "$(dirname "$0")/../lib.sh" "$@"

need_scripted_owner

mode_of() { stat -c %a "$1" 2>/dev/null; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status"; }
has_image_of_width() { [ "$(sql "SELECT count(*) FROM clips WHERE kind = 'image' AND width = $1;")" = 1 ]; }
huge_text_rows() { sql "SELECT count(*) FROM clips WHERE length(CAST(content AS BLOB)) > 2097152;"; }

start_wm
start_tray

# --- A first start under umask 000 ----------------------------------------------------------------
umask 000
start_app --hidden
umask 022
check "a first start under umask 000 starts up" wait_for 30 started_up
check "  ... its data folder is the user's alone (700)" test "$(mode_of "$data_dir")" = 700
check "  ... and so is images (700)" test "$(mode_of "$data_dir/images")" = 700
for file in vellorin.db vellorin.db-wal vellorin.db-shm; do
  check "  ... $file is 600" test "$(mode_of "$data_dir/$file")" = 600
done
convert -size 32x24 gradient:green-yellow "$work/picture.png"
copy_png "$work/picture.png"
check "a copied image is recorded" wait_for 15 has_image_row
image_file=$(compgen -G "$data_dir/images/*.png" | head -1)
check "  ... and its file is 600" test "$(mode_of "$image_file")" = 600
# The page stores nothing, so its engine makes no folder of its own beside the data folder.
check "  ... and the page leaves no data or cache folder of its own" \
  test ! -e "$XDG_DATA_HOME/vellorin" -a ! -e "$XDG_CACHE_HOME/vellorin"

# A 4K screenshot's size (a PNG of about 4 MB, which xclip hands over by INCR) fits the read's
# deadline.
convert -size 960x540 xc: +noise Random -scale 400% "$work/screen.png"
copy_png "$work/screen.png"
check "a 3840x2160 PNG of $(($(stat -c %s "$work/screen.png") / 1048576)) MiB is recorded" \
  wait_for 30 has_image_of_width 3840

# --- Owners that hold the watcher, or would ---------------------------------------------------------
start_peak=$(peak_kib)
printf '%060d' 0 >"$work/slow.txt"
run_owner "$work/slow.txt" --chunk 1 --delay-ms 900 UTF8_STRING
sleep 1 # the watcher is inside its read of the slow owner now
next="after the slow owner $RANDOM"
copy_text "$next"
check "an owner sending INCR one byte every 0.9 s does not hold the watcher: the next copy is recorded" \
  wait_for 15 has_text_row "$next"

run_owner /dev/null --silent UTF8_STRING
sleep 1
next="after the silent owner $RANDOM"
copy_text "$next"
check "an owner that never answers does not either" wait_for 15 has_text_row "$next"

printf 'caf\xe9 cr\xe8me \xa9 %s' "$RANDOM" >"$work/latin1.txt"
latin1_text=$(iconv -f ISO-8859-1 -t UTF-8 "$work/latin1.txt")
run_owner "$work/latin1.txt" --targets TARGETS,STRING STRING
check "a copy offered only as Latin-1 STRING is recorded as UTF-8" wait_for 15 has_text_row "$latin1_text"

# Owners that offer only TEXT or text/plain tell the encoding by the type they answer with.
for offer in "TEXT UTF8_STRING" "TEXT STRING" "text/plain text/plain" "text/plain STRING"; do
  read -r target type <<<"$offer"
  if [ "$type" = STRING ]; then
    printf 'caf\xe9 as %s %s' "$offer" "$RANDOM" >"$work/offer.txt"
  else
    printf 'caf\xc3\xa9 as %s %s' "$offer" "$RANDOM" >"$work/offer.txt"
  fi
  offer_text=$(iconv -f "$([ "$type" = STRING ] && echo ISO-8859-1 || echo UTF-8)" -t UTF-8 "$work/offer.txt")
  run_owner "$work/offer.txt" --targets "TARGETS,$target" --type "$type" "$target"
  check "a copy offered only as $target, answered as $type, is recorded" wait_for 15 has_text_row "$offer_text"
done
# TEXT answered as COMPOUND_TEXT: Latin-1 on its right half and a UTF-8 segment are decoded; a
# character set that is not decoded gives no clip at all, never the escape bytes as text.
printf 'caf\xe9 \x1b%%G\xe2\x98\xba\x1b%%@ compound %s' "$RANDOM" >"$work/compound.txt"
compound_text=$(LC_ALL=C sed 's/\xe9/\xc3\xa9/; s/\x1b%G//; s/\x1b%@//' "$work/compound.txt")
run_owner "$work/compound.txt" --targets TARGETS,TEXT --type COMPOUND_TEXT TEXT
check "a copy offered only as TEXT, answered as COMPOUND_TEXT, is recorded decoded" wait_for 15 has_text_row "$compound_text"
before=$(row_count)
printf '\x1b$(B\x30\x21 kanji %s' "$RANDOM" >"$work/kanji.txt"
run_owner "$work/kanji.txt" --targets TARGETS,TEXT --type COMPOUND_TEXT TEXT
after="after the compound text $RANDOM"
copy_text "$after"
check "  ... one in a character set not decoded is not recorded, and the next copy is" wait_for 15 has_text_row "$after"
check "  ... with no escape bytes stored" test "$(sql "SELECT count(*) FROM clips WHERE instr(content, char(27)) > 0;")" = 0
check "  ... and no other row" test "$(row_count)" = $((before + 1))
# Bytes that are not UTF-8 become U+FFFD, and the copy is kept.
printf 'not utf-8 \xff\xfe %s' "$RANDOM" >"$work/bad.txt"
bad_text=$(LC_ALL=C sed 's/\xff\xfe/\xef\xbf\xbd\xef\xbf\xbd/' "$work/bad.txt")
run_owner "$work/bad.txt" UTF8_STRING
check "a copy whose bytes are not UTF-8 is recorded with U+FFFD in their place" wait_for 15 has_text_row "$bad_text"

# A 100 MB text and a 32 KB PNG that claims 16384x16384 pixels: neither is recorded, neither
# costs the program more than a few MiB, and the next copy is recorded as usual.
cost_below() { # cost_below MIB SINCE_KIB: the peak memory grew by less than MIB since then
  test $(($(peak_kib) - $2)) -lt $(($1 * 1024))
}
before_peak=$(peak_kib)
head -c 100000000 /dev/zero | tr '\0' 'x' >"$work/huge.txt"
xclip -selection clipboard -quiet -i "$work/huge.txt" >/dev/null 2>&1 &
started $!
sleep 3
next="after the huge text $RANDOM"
copy_text "$next"
check "after a 100 MB text the next copy is recorded" wait_for 15 has_text_row "$next"
check "  ... and the 100 MB text is not" test "$(huge_text_rows)" = 0
check "  ... and it cost the program less than 32 MiB of memory" cost_below 32 "$before_peak"
text_peak=$(peak_kib)

node -e '
  const zlib = require("zlib"), fs = require("fs");
  const side = 16384, row = 1 + side / 8;
  const table = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });
  const crc = (b) => { let c = 0xffffffff; for (const x of b) c = table[(c ^ x) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8); head.writeUInt32BE(data.length); head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4); tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(side, 0); ihdr.writeUInt32BE(side, 4); ihdr[8] = 1;  // 1-bit grey
  const idat = zlib.deflateSync(Buffer.alloc(row * side), { level: 9 });
  fs.writeFileSync(process.argv[1], Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr), chunk("IDAT", idat), chunk("IEND", Buffer.alloc(0))]));
' "$work/bomb.png"
images_before=$(sql "SELECT count(*) FROM clips WHERE kind = 'image';")
copy_png "$work/bomb.png"
sleep 3
next="after the 16384x16384 PNG $RANDOM"
copy_text "$next"
check "after a PNG that claims 16384x16384 pixels the next copy is recorded" wait_for 15 has_text_row "$next"
check "  ... and the PNG is not" test "$(sql "SELECT count(*) FROM clips WHERE kind = 'image';")" = "$images_before"
check "  ... and it cost the program less than 32 MiB of memory" cost_below 32 "$text_peak"
echo "     the program's peak memory: $((start_peak / 1024)) MiB before these owners," \
  "$((before_peak / 1024)) before the 100 MB text, $((text_peak / 1024)) after it," \
  "$(($(peak_kib) / 1024)) after the $(($(stat -c %s "$work/bomb.png") / 1024)) KiB PNG"
check "the program is still running" app_alive

# --- A restart tightens what was left open ------------------------------------------------------
check "Quit Vellorin exits with code 0" quit_via_tray
chmod 755 "$data_dir" "$data_dir/images"
chmod 644 "$db" "$image_file"
printf 'half an image' >"$data_dir/images/0123456789abcdef.png.partial"
start_app --hidden
check "a restart starts up" wait_for 30 started_up
check "  ... and makes the data folder 700 again" test "$(mode_of "$data_dir")" = 700
check "  ... images 700" test "$(mode_of "$data_dir/images")" = 700
check "  ... the database 600" test "$(mode_of "$db")" = 600
check "  ... the image file 600" test "$(mode_of "$image_file")" = 600
check "  ... and removes what a killed image write left" test ! -e "$data_dir/images/0123456789abcdef.png.partial"
check "  ... and keeps the image itself" test -f "$image_file"
check "quitting again exits with code 0" quit_via_tray

finish_suite
