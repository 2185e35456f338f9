#!/usr/bin/env bash
# Regenerates the screenshots with the shipped files:
#   data/main-screen.png, data/format-dialog.png        (English, FLOXBERG.LNG)
#   data/main-screen-de.png, data/format-dialog-de.png  (German, DEUTSCH.LNG)
#   data/copy-screen.png     (a copy from A: to B: in its write pass; needs mtools)
#   data/browser.png, data/image-info.png, data/settings.png  (English; needs mtools)
#   data/browser-de.png                                       (German)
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
# --- The directory browser, the image information, the settings dialog ----------------------
# A diskette in A: made by mtools, with a label, a serial number and files of fixed dates; one
# of them is an image file of a 360 KB disk with a description.
export MTOOLS_SKIP_CHECK=1
disk=$work/browse-a.img
mformat -C -f 1440 -v ARCHIVE -N 1994ABCD -i "$disk" ::
mformat -C -f 360 -v LETTERS -N 0311ABCD -i "$work/small.img" ::
description="Letters and taxes, March 1994"
{
  printf '\x01%.0s' $(seq 1 85)
  printf '\x06' # records with length words, a description at the end
  for c in $(seq 0 39); do
    printf '\x00\x24' # 9,216 bytes, stored plainly
    dd if="$work/small.img" bs=9216 skip="$c" count=1 status=none
  done
  printf '%s' "$description"
  printf "\\x$(printf %02x ${#description})"
} >"$work/BACKUP1.IMG"
head -c 737366 /dev/zero >"$work/BACKUP2.IMG"
head -c 163840 /dev/zero >"$work/SYSTEM.DSK"
head -c 12345 /dev/zero >"$work/NOTES.IMA"
touch -d "1994-03-14 09:30" "$work/BACKUP1.IMG"
touch -d "1994-02-01 17:45" "$work/BACKUP2.IMG"
touch -d "1993-11-20 08:05" "$work/SYSTEM.DSK" "$work/NOTES.IMA"
for f in BACKUP1.IMG BACKUP2.IMG SYSTEM.DSK NOTES.IMA; do
  mcopy -m -i "$disk" "$work/$f" "::/$f"
done
mattrib -i "$disk" +r ::/SYSTEM.DSK
# the directories copied from folders of a fixed date (mmd would give them today's)
mkdir -p "$work/dirs/GAMES" "$work/dirs/LETTERS"
touch -d "1994-01-10 12:00" "$work/dirs/GAMES" "$work/dirs/LETTERS"
mcopy -s -m -i "$disk" "$work/dirs/GAMES" "$work/dirs/LETTERS" ::/

# browse CAPTION OUTPUT [program switches]: the browser on A: (its first drive), the second
# image file current
browse() {
  local caption=$1 output=$2
  shift 2
  printf '%s\n' "wait-text \"$caption\" 10000" 'wait 1000' 'click 320 358' 'wait 2000' \
    'click 70 195' 'wait 1000' 'click 200 196' 'wait 1000' "screenshot \"$output\"" \
    'key Esc' 'wait 500' 'key Esc' 'expect-exit 0' >"$work/browse.txt"
  (cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 --a="$disk" \
     --script="$work/browse.txt" "$@")
}
browse "Copy" "$root/data/browser.png"
browse "Kopieren" "$root/data/browser-de.png" /L=DEUTSCH.LNG

# the image information of BACKUP1.IMG (the first file, below the two directories)
printf '%s\n' 'wait-text "Copy" 10000' 'wait 1000' 'click 320 358' 'wait 2000' 'click 70 195' \
  'wait 1000' 'click 200 180' 'wait 500' 'key Enter' 'wait-text "File name:" 5000' 'wait 1000' \
  "screenshot \"$root/data/image-info.png\"" 'key Esc' 'wait 500' 'key Esc' 'wait 500' \
  'key Esc' 'expect-exit 0' >"$work/info.txt"
(cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 --a="$disk" \
   --script="$work/info.txt")

# the settings dialog over the main screen
printf '%s\n' 'wait-text "Copy" 10000' 'wait 1000' 'click 320 422' \
  'wait-text "Configuration and language" 5000' 'wait 1000' \
  "screenshot \"$root/data/settings.png\"" 'key Esc' 'wait 500' 'key Esc' 'expect-exit 0' \
  >"$work/settings.txt"
(cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 \
   --script="$work/settings.txt")

echo "wrote the screenshots in data/"
