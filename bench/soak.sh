#!/usr/bin/env bash
# Memory over a long run, at a compressed pace: COPIES copies (texts of a few bytes to 20 KB, and
# every IMAGE_EVERY-th a picture of its own), and every SHOW_EVERY copies a show with the
# shortcut, a search typed, a few moves through the list and a hide. Prints the PSS of the
# program's whole process tree and of its page process at rest after the warm-up (the first
# WARM_UP copies) and at the end, and samples taken on the way.
#
#   bench/soak.sh [BUILD_DIR]     defaults: build; COPIES=2000 SHOW_EVERY=20 IMAGE_EVERY=5
#                                 WARM_UP=200 REST=130
#
# Run by hand as root (a private session, a cpuacct cgroup and a network namespace; see
# session.sh); CI does not run it.
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 1
exe="$build/vellorin"
[ -x "$exe" ] || { echo "bench: $exe is missing (make build)"; exit 1; }
copies=${COPIES:-2000}
show_every=${SHOW_EVERY:-20}
image_every=${IMAGE_EVERY:-5}
warm_up=${WARM_UP:-200}
# shellcheck source=bench/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
bench_require xclip xdotool sqlite3 convert
bench_results soak

db() { echo "$XDG_DATA_HOME/com.vellorin.app/vellorin.db"; }
sql() { sqlite3 -batch -noheader -cmd ".timeout 5000" "$(db)" "$1" 2>/dev/null; }
newest_id() { sql "SELECT coalesce(max(id), 0) FROM clips;"; }
pss_of_kib() { # pss_of_kib NAME: the PSS of the tree's process of that name (cut at 15 characters)
  local pid
  while read -r pid; do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ]; then
      awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null
      return
    fi
  done <"$cgroup/cgroup.procs"
  echo 0
}
main_window() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | while read -r id; do
  eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" && ((WIDTH >= 600)) && echo "$id" && break
done; }
shown() { [ -n "$(main_window)" ]; }
hidden() { ! shown; }

# One xclip owns the clipboard at a time: each ends by itself once the next one takes it.
hand_over() { # hand_over XCLIP_ARGS...: the next owner of the clipboard, fed from stdin
  xclip -selection clipboard -quiet "$@" >/dev/null 2>&1 &
}
# Texts of many lengths, each different; a few words repeat so that searches find some of them.
copy_text() { # copy_text N
  local size=$((16 << (RANDOM % 11)))
  ((size > 20000)) && size=20000
  { printf 'soak %d %s ' "$1" "word$((RANDOM % 7))"; head -c $((size / 2)) /dev/urandom | od -An -tx1 | tr -d '\n'; } |
    head -c "$size" | hand_over -i
}
copy_image() { # copy_image N: a picture that no earlier copy had
  convert -size 256x192 xc:gray +noise Random -fill black -annotate +10+20 "soak $1" "$work/picture.png" 2>/dev/null
  hand_over -t image/png -i "$work/picture.png"
}
show_and_search() { # show_and_search N
  xdotool key --clearmodifiers ctrl+shift+v
  wait_for 10 shown || { echo "bench: show $1 did not show the window" >&2; return 1; }
  sleep 0.3
  xdotool type --delay 20 "word$((RANDOM % 7))"
  sleep 0.3
  xdotool key Down Down Down
  sleep 0.2
  xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace
  sleep 0.3
  xdotool key --clearmodifiers ctrl+shift+v
  wait_for 10 hidden || echo "bench: show $1 did not hide the window" >&2
}
# The tree's and the page's PSS in MiB at rest: their lowest over REST seconds once the tree is
# PSS in MiB at rest: the lowest of each over REST seconds once the tree is quiet. The page's
# process checks its footprint every 120 s and only then lets go of its caches and garbage, so a
# figure taken at any one moment shows how long ago that was more than what the program keeps.
rest=${REST:-130}
pss_at_rest() { # prints the tree's, the program's, the page's and the network process's
  cpu_until_quiet "$(cpu_ns)" 5 >/dev/null
  local end=$((SECONDS + rest)) now low=(0 0 0 0) i
  while ((SECONDS < end)); do
    now=("$(pss_kib)" "$(pss_of_kib vellorin)" "$(pss_of_kib WebKitWebProces)" "$(pss_of_kib WebKitNetworkPr)")
    for i in 0 1 2 3; do ((low[i] == 0 || now[i] < low[i])) && low[i]=${now[i]}; done
    sleep 2
  done
  echo "$((low[0] / 1024)) $((low[1] / 1024)) $((low[2] / 1024)) $((low[3] / 1024))"
}
figures() { echo "tree $1 MiB (the program $2, its page $3, its network process $4)"; }

session_start
start_program vellorin --hidden
wait_for 60 test -s "$(db)" || { echo "bench: the program did not start"; exit 1; }
sleep 2
shows=0
lost=0
samples="$results/samples"
: >"$samples"
for ((n = 1; n <= copies; n++)); do
  before=$(newest_id)
  if ((n % image_every == 0)); then copy_image "$n"; else copy_text "$n"; fi
  wait_for 10 bash -c '[ "$(sqlite3 -cmd ".timeout 5000" "$1" "SELECT coalesce(max(id), 0) FROM clips;" 2>/dev/null)" != "$2" ]' _ "$(db)" "$before" ||
    lost=$((lost + 1))
  if ((n % show_every == 0)); then
    show_and_search "$n" && shows=$((shows + 1))
  fi
  if ((n == warm_up)); then
    read -r -a warm < <(pss_at_rest)
    echo "at rest after the warm-up ($n copies, $shows shows): $(figures "${warm[@]}")"
  elif ((n < copies && n % (copies / 10) == 0)); then
    tree=$(($(pss_kib) / 1024))
    echo "$tree" >>"$samples"
    echo "  after $n copies, $shows shows, at that moment: tree $tree MiB, page $(($(pss_of_kib WebKitWebProces) / 1024)) MiB"
  fi
done
read -r -a end < <(pss_at_rest)
echo "at rest at the end ($copies copies, $shows shows, $lost copies not recorded within 10 s): $(figures "${end[@]}")"
echo "growth after the warm-up: tree $((end[0] - warm[0])) MiB, the program $((end[1] - warm[1])), its page" \
  "$((end[2] - warm[2])), its network process $((end[3] - warm[3])) (the tree on the way, min/median/max:" \
  "$(stats_of "$samples") MiB)"
session_end
