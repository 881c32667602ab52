#!/usr/bin/env bash
# The cable is pulled during the probe: the simulator closes the master side
# of its pseudo-terminal on the first mode query and ends. The tool must
# notice it on the first error, say so once, end at once and not spin.
# Measures the time from the pull to the tool's message and to its end,
# and its CPU time, and writes its row of the reliability page.
#   unplug_journey.sh TOOL SIM ROW_FILE
set -euo pipefail
tool=$1 sim=$2 row=$3
work=$(mktemp -d)
simpid=
trap '[[ -n $simpid ]] && kill $simpid 2>/dev/null; rm -rf "$work"' EXIT

# stamper NAME: lines written to $work/NAME.fifo land in $work/NAME.log, each
# with the moment it arrived. Started, and ready, before anything writes.
stamper() {
  mkfifo "$work/$1.fifo"
  python3 -u -c 'import sys, time
print("ready", flush=True)
with open(sys.argv[1]) as f:
    for line in iter(f.readline, ""): print("%.6f %s" % (time.time(), line), end="", flush=True)' \
      "$work/$1.fifo" >"$work/$1.log" &
  for _ in $(seq 100); do grep -q ready "$work/$1.log" 2>/dev/null && return; sleep 0.1; done
  return 1
}
at() { grep -m1 -F "$2" "$1" | cut -d' ' -f1; }

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
# The uploader is checked before the board is touched: one that never runs lies beside the tool.
printf '#!/bin/sh\nexit 0\n' >"$work/kf-espota"
chmod +x "$work/kf-espota"
stamper sim
"$sim" --settings="$work/KestrelFlash" --com=7 --unplug=0x00 --log >"$work/sim.fifo" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"
pts=$(grep -o '/dev/pts/[0-9]*' "$work/sim.log" | head -1)
[[ -e $pts ]]

TIMEFORMAT='%R %U %S'
stamper out
outstamper=$!
set +e
# In a subshell of its own: its `time` counts the tool alone, not the
# simulator that ends meanwhile.
(time timeout 60 "$work/KestrelFlashV103" --headless --yes --port COM7 2>"$work/err.log") 2>"$work/time.txt" \
    >"$work/out.fifo"
code=$?
ended=$(date +%s.%N)
set -e
wait $outstamper
wait $simpid 2>/dev/null || true
simpid=
tail -n +2 "$work/out.log" | cut -d' ' -f2-
cat "$work/err.log"
echo "exit code: $code (expected 12, board not found)"
[[ $code -eq 12 ]]

# The simulator really closed the master: the device node is gone.
grep -q "cable pulled" "$work/sim.log"
[[ ! -e $pts ]]
# One line says it, and no rescue is offered for a port that is gone.
[[ $(grep -c "I/Fボードとの接続が切れました。(COM7)" "$work/out.log") -eq 1 ]]
! grep -q "USBモード" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
! grep -q "ComError" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
grep -q "I/Fボードの接続を確認できませんでした。" "$work/out.log"

read -r wall user sys <"$work/time.txt"
# The pull happens as the board takes in the mode query (its "RX:" line);
# "cable pulled" is printed only after the line is closed.
pulled=$(at "$work/sim.log" "RX: 02 00 45 01 00")
told=$(at "$work/out.log" "I/Fボードとの接続が切れました")
calc() { awk "BEGIN { print $1 }"; }
to_message=$(calc "$told - $pulled")
to_end=$(calc "$ended - $pulled")
cpu=$(calc "$user + $sys")
printf 'pull -> message: %.3f s, pull -> end: %.3f s, whole run: %s s, CPU: %.2f s\n' \
    "$to_message" "$to_end" "$wall" "$cpu"
# Far above what a sound run takes (tenths of a second); a storm of retried
# errors takes minutes and a whole core.
[[ $(calc "$to_message < 10 && $cpu < 2") -eq 1 ]]

mkdir -p "$(dirname "$row")"
printf '| M54 | cable pulled during the probe (master side of the pseudo-terminal closed) | `--unplug=0x00` | I/Fボードとの接続が切れました。(COM7), then start-up ends: I/Fボードの接続を確認できませんでした。 (exit 12) | %.2f s to the message, %.2f s to the end | %.2f s (the whole run, start included) |\n' \
    "$to_message" "$to_end" "$cpu" >"$row"
