#!/usr/bin/env bash
# Regenerates the screenshots of the main screen with the shipped files:
#   data/main-screen.png     (English, FLOXBERG.LNG)
#   data/main-screen-de.png  (German, DEUTSCH.LNG)
#   data/copy-screen.png     (a copy from A: to B: in its write pass; needs mtools)
# Builds when needed, then runs the program headless with a robot script for each.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFLOXBERG_TESTS=OFF >/dev/null
cmake --build build -j 8 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shot CAPTION OUTPUT [program switches]: the copy button's caption tells that the screen is up
shot() {
  local caption=$1 output=$2
  shift 2
  printf 'wait-text "%s" 10000\nwait 1000\nscreenshot "%s"\nkey Esc\nkey Esc\nexpect-exit 0\n' \
    "$caption" "$output" >"$work/script.txt"
  # C: is the program's folder, so a bare /L=NAME finds the language file there
  (cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 \
     --script="$work/script.txt" "$@")
}

shot "Copy" "$root/data/main-screen.png"
shot "Kopieren" "$root/data/main-screen-de.png" /L=DEUTSCH.LNG

# A 1.44 MB diskette with a label and some files, copied by /AC with the shipped settings onto
# a new diskette in B: (formatted and verified on the way); the shot is taken in the write pass,
# with both panels' disk information, track counters and bars.
dd if=/dev/zero of="$work/work.img" bs=1024 count=1440 2>/dev/null
mformat -i "$work/work.img" -f 1440 -v "WORK DISK" -N 1994ABCD ::
head -c 600000 /dev/urandom >"$work/DATA.BIN"
seq 1 30000 >"$work/NUMBERS.TXT"
mcopy -i "$work/work.img" "$work/DATA.BIN" "$work/NUMBERS.TXT" ::
printf 'wait 80000\nscreenshot "%s"\nexpect-exit 0\n' "$root/data/copy-screen.png" \
  >"$work/copy.txt"
(cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 \
   --script="$work/copy.txt" --a="$work/work.img" --b="$work/copy.img:new=1.44M" /AC)
echo "wrote data/main-screen.png, data/main-screen-de.png and data/copy-screen.png"
