#!/usr/bin/env bash
# The station window under a real X server with a window manager, nobody at
# the keyboard: --station-window --ports COM52,COM53 --start --yes writes
# both simulated boards; then SIGTERM closes the window the way its close
# box does, and every board has its start-up mode (0x0102) back.
#   station_journey.sh TOOL SIM UPLOADER
set -euo pipefail
tool=$1 sim=$2 uploader=$3
source "$(dirname "$0")/two_boards.sh"
sim_extra=(--log)
plug_boards 800 500
openbox >"$work/wm.log" 2>&1 &
pids+=("$!")

"$work/KestrelFlashV103" --station-window --ports COM52,COM53 --start --yes --uploader "$uploader" \
  --station line-7 </dev/null >"$work/out.log" 2>"$work/err.log" &
toolpid=$!
pids+=("$toolpid")
records() { [[ -e $work/KestrelFlash/records.csv ]] && tail -n +2 "$work/KestrelFlash/records.csv" | wc -l || echo 0; }
for _ in $(seq 1200); do
  [[ $(records) -ge 2 ]] && break
  kill -0 $toolpid 2>/dev/null || break
  sleep 0.1
done
cat "$work/KestrelFlash/records.csv" || true
[[ $(records) -eq 2 ]]
# Both written, each by its own port's process.
[[ $(tail -n +2 "$work/KestrelFlash/records.csv" | cut -d, -f3,8,12 | sort | paste -sd' ') == "COM52,0,line-7 COM53,0,line-7" ]]
kill -TERM $toolpid
set +e
timeout 60 tail --pid=$toolpid -f /dev/null
wait $toolpid
code=$?
set -e
echo "exit code: $code"
cat "$work/err.log"
[[ $code -eq 143 ]]
last_mode() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim$1.log" | tail -1 | cut -c20-; }
for com in 52 53; do
  echo "COM$com last mode written: $(last_mode $com)"
  [[ $(last_mode $com) == "02 01" ]]
done
# No port's process outlived the window.
if pgrep -f "$work/KestrelFlashV103" >/dev/null; then echo "a port process is left"; exit 1; fi
