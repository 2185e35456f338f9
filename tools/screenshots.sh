#!/usr/bin/env bash
# Regenerates the screenshots with the shipped files:
#   data/main-screen.png, data/format-dialog.png        (English, FLOXBERG.LNG)
#   data/main-screen-de.png, data/format-dialog-de.png  (German, DEUTSCH.LNG)
#   data/copy-screen.png     (a copy from A: to B: in its write pass; needs mtools)
# and of the virtual PC's command processor on its text screen:
#   data/shell-screen.png    (DIR of a diskette, then MEM)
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

# dialog CAPTION OUTPUT [program switches]: the format button (the menu's third) opens it
dialog() {
  local caption=$1 output=$2
  shift 2
  printf 'wait-text "%s" 10000\nwait 1000\nclick 320 326\nwait-text "Start" 10000\nwait 1000\nscreenshot "%s"\nkey Esc\nwait 500\nkey Esc\nexpect-exit 0\n' \
    "$caption" "$output" >"$work/script.txt"
  (cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 \
     --script="$work/script.txt" "$@")
}

shot "Copy" "$root/data/main-screen.png"
shot "Kopieren" "$root/data/main-screen-de.png" /L=DEUTSCH.LNG
dialog "Copy" "$root/data/format-dialog.png"
dialog "Kopieren" "$root/data/format-dialog-de.png" /L=DEUTSCH.LNG

# The command processor: a diskette with a label, a serial number and files of a fixed date.
export MTOOLS_SKIP_CHECK=1
mkfs.fat -C -n WORK -i 1994ABCD "$work/a.img" 1440 >/dev/null
printf 'Backup of the letters, March 1994.\r\n' >"$work/readme.txt"
head -c 23456 /dev/zero >"$work/letters.zip"
mkdir -p "$work/archive"
touch -d "1994-03-14 09:30" "$work/readme.txt" "$work/letters.zip" "$work/archive"
mcopy -m -i "$work/a.img" "$work/readme.txt" ::/README.TXT
mcopy -m -i "$work/a.img" "$work/letters.zip" ::/LETTERS.ZIP
mcopy -s -m -i "$work/a.img" "$work/archive" ::/ARCHIVE
printf '%s\n' 'wait-text "C:\\>"' 'type "DIR A:"' 'key Enter' 'wait-text "bytes free"' \
  'type "MEM"' 'key Enter' 'wait-text "Largest executable"' \
  "screenshot \"$root/data/shell-screen.png\"" 'type "EXIT"' 'key Enter' 'expect-exit 0' \
  >"$work/shell.txt"
(cd build/floxberg && ./floxberg --headless --shell --clock=1994-03-15T10:20:30 \
   --a="$work/a.img" --script="$work/shell.txt" >/dev/null)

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
echo "wrote the screenshots in data/"
