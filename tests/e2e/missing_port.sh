#!/usr/bin/env bash
# A port named on the command line that is not there: the tool names it and
# exits 64 before it opens anything, instead of falling back to the first
# port it finds. A board (the simulator, registered as COM7) is present and
# must receive nothing. Then a port that was there at the start and went
# away before the board was looked for (while the serial number was asked):
# the run says it is not present and names no other port as the one chosen.
#   missing_port.sh TOOL SIM
set -euo pipefail
tool=$1 sim=$2
work=$(mktemp -d)
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
"$sim" --settings="$work/KestrelFlash" --com=7 --log >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

for port in COM97 97; do
  set +e
  timeout 30 "$work/KestrelFlashV103" --headless --yes --port "$port" >"$work/out.log" 2>"$work/err.log"
  code=$?
  set -e
  cat "$work/out.log" "$work/err.log"
  echo "--port $port: exit code $code (expected 64)"
  [[ $code -eq 64 ]]
  grep -q "no such COM port: COM97" "$work/err.log"
  grep -q "COM7" "$work/err.log"  # the ports that are there
  [[ ! -s "$work/out.log" ]]      # no journey started
done
# Where strace is at hand: not one serial device was even opened.
if command -v strace >/dev/null; then
  strace -f -e trace=openat -o "$work/opened.txt" "$work/KestrelFlashV103" --headless --port COM97 >/dev/null 2>&1 || true
  ! grep -E 'openat\([^"]*"/dev/(tty|pts/)' "$work/opened.txt" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
fi
# Nothing reached the board, and no settings were written.
! grep -q "^RX:" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
[[ ! -e "$work/KestrelFlash/KestrelFlashV103.ini" ]]

# The chosen port goes away after the start, before the port is opened.
printf '#!/bin/sh\nexit 0\n' >"$work/kf-espota"
chmod +x "$work/kf-espota"
"$sim" --settings="$work/KestrelFlash" --com=65 >"$work/sim65.log" 2>&1 &
sim65=$!
for _ in $(seq 100); do grep -q registered "$work/sim65.log" && break; sleep 0.1; done
grep -q registered "$work/sim65.log"
mkfifo "$work/input"
set +e
timeout 60 "$work/KestrelFlashV103" --headless --yes --port COM65 --serial-prompt <"$work/input" >"$work/out65.log" 2>&1 &
toolpid=$!
exec 3>"$work/input"
for _ in $(seq 200); do grep -q "シリアル番号を読み取ってください" "$work/out65.log" && break; sleep 0.05; done
grep -q "シリアル番号を読み取ってください" "$work/out65.log"
kill "$sim65"
wait "$sim65"
echo SN1 >&3
exec 3>&-
wait "$toolpid"
code=$?
set -e
cat "$work/out65.log"
echo "port gone before the start: exit code $code"
grep -qx "COM65 is not present" "$work/out65.log"
! grep -q "^COM Port : " "$work/out65.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
! grep -q "^RX:" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
