#!/usr/bin/env bash
# The tool with its windows (drawn off-screen) is sent SIGTERM while its COM
# port window waits for the user: the modal window is declined, the main
# window closes the way its close does (settings saved), and the program ends
# at once with 128 + the signal's number.
#   window_signal.sh TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
# The uploader is checked before the board is touched: one that never runs lies beside the tool.
printf '#!/bin/sh\nexit 0\n' >"$work/kf-espota"
chmod +x "$work/kf-espota"
printf '[Option]\nComPort=5\n[Mine]\nkept=1\n' >"$work/KestrelFlash/KestrelFlashV103.ini"
QT_QPA_PLATFORM=offscreen "$work/KestrelFlashV103" >"$work/out.log" 2>&1 &
pid=$!
# Signalled once the program catches SIGTERM (its bridge is set up).
catches_term() { (( 0x$(awk '/^SigCgt:/ { print $2 }' /proc/$pid/status 2>/dev/null || echo 0) >> 14 & 1 )); }
for _ in $(seq 100); do catches_term && break; sleep 0.05; done
catches_term
t0=$(date +%s.%N)
kill -TERM $pid
set +e
wait $pid
code=$?
set -e
t1=$(date +%s.%N)
end_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
cat "$work/out.log"
echo "exit $code, ended $end_s s after SIGTERM"
cat "$work/KestrelFlash/KestrelFlashV103.ini"
[[ $code -eq 143 ]]
awk -v e="$end_s" 'BEGIN { exit !(e < 3) }'
grep -q "^ComPort=5" "$work/KestrelFlash/KestrelFlashV103.ini"
grep -q "^OldDousaMode=" "$work/KestrelFlash/KestrelFlashV103.ini"  # written by the close's save
grep -q "^kept=1" "$work/KestrelFlash/KestrelFlashV103.ini"
