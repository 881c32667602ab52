#!/usr/bin/env bash
# The tool is killed (SIGKILL) while its uploader runs, then started again on
# the same board: the second run must write the board, restore its mode and
# clean up what the first one left. Writes its row of the reliability page.
#   killed_journey.sh TOOL SIM UPLOADER ROW_FILE
set -euo pipefail
tool=$1 sim=$2 uploader=$3 row=$4
work=$(mktemp -d)
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" --log >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

# An uploader that says when it starts, then waits a moment before uploading
# (named as the tool expects an uploader to be named).
mkdir -p "$work/slow"
cat >"$work/slow/espota" <<SCRIPT
#!/bin/sh
touch "$work/uploading"
sleep 1
exec "$uploader" "\$@"
SCRIPT
chmod +x "$work/slow/espota"

"$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$work/slow/espota" >"$work/first.log" 2>&1 &
first=$!
for _ in $(seq 600); do [[ -e "$work/uploading" ]] && break; sleep 0.1; done
[[ -e "$work/uploading" ]]
kill -KILL $first
wait $first 2>/dev/null || true
left=$([[ -e "$work/KestrelFlash/UOf.bin" ]] && echo "image left by the killed run" || echo "no image left")
sleep 2  # the orphaned uploader finishes or fails on its own

set +e
timeout 120 "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$uploader" >"$work/second.log" 2>&1
code=$?
set -e
cat "$work/first.log" "$work/second.log"
echo "second run exit code: $code"
[[ $code -eq 0 ]]
grep -qx "DLK-ROMVer : 1050DLK00" "$work/second.log"
[[ ! -e "$work/KestrelFlash/UOf.bin" ]]
# The killed run had switched the board to USB mode (0x0000) for the write and
# never put it back; the second run finds it so and gives back what it found.
last_mode=$(grep -o "RX: 02 00 45 03 01 .. .." "$work/sim.log" | tail -1 | cut -c20-)
echo "last mode written: $last_mode"
[[ $last_mode == "00 00" ]]
grep -q "^ComPort=7" "$work/KestrelFlash/KestrelFlashV103.ini"
mkdir -p "$(dirname "$row")"
printf '| M53 | program killed (SIGKILL) during the upload, then started again | real processes on a pseudo-terminal | second run: OK (exit 0) | mode 0x0000 as the second run found it (USB mode, set by the killed run); ROM 1050DLK00 | %s; deleted by the second run | saved by the second run | — |\n' "$left" >"$row"
