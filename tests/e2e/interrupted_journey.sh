#!/usr/bin/env bash
# A headless update run against kestrel-sim on a pseudo-terminal is ended by
# a signal at one phase of the run; the board must end in the operation mode
# it had (0x0102), whatever the signal.
#   SIGKILL: nothing of the tool runs; a second run on the same board must
#            give the mode back first (from the record the killed run left),
#            read 0x0102 as the mode found, write, and restore it.
#   SIGTERM, SIGINT, SIGHUP: the run itself ends the way the close does:
#            mode back, image deleted, settings saved, within seconds.
# Writes its row of the reliability page (time to end, CPU time, peak memory).
#   interrupted_journey.sh TOOL SIM UPLOADER SIGNAL PHASE ROW_ID ROW_FILE [MATRIX_ROW_FILE]
# MATRIX_ROW_FILE: also the fault matrix's row M53 (SIGKILL during the upload).
# PHASE: probe (after the restart that follows the probe), ota-port (the
# board's update port read), connection (PC joined), upload (uploader
# running), report (the board reported the write).
set -euo pipefail
tool=$1 sim=$2 uploader=$3 signal=$4 phase=$5 row_id=$6 row=$7 matrix_row=${8:-}
work=$(mktemp -d)
simpid=
trap '[[ -n $simpid ]] && { kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; }; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ini="$work/KestrelFlash/KestrelFlashV103.ini"
record="$work/KestrelFlash/KestrelFlashV103_mode_COM7.ini"
# Short waits: a quick board restart and join, a short upload window.
printf '[Option]\nCONECT_WAIT_TIME=8000\nProg_WAIT_TIME=20000\nCHK_DLK_TIME=3000\n' >"$ini"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" --restart-delay=300 --join-delay=500 --log \
  >"$work/sim.log" 2>&1 &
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

reached() {
  case $phase in
    probe) grep -q "OK: ESP32_RestartCmd" "$work/first.log" ;;
    ota-port) grep -q "^Port: " "$work/first.log" ;;
    connection) grep -q "^Connection: " "$work/first.log" ;;
    upload) [[ -e "$work/uploading" ]] ;;
    report) grep -q "OK: Program Update" "$work/first.log" ;;
    *) echo "unknown phase $phase"; exit 2 ;;
  esac
}

/usr/bin/time -f "%e %U %S %M" -o "$work/first.time" \
  "$work/KestrelFlashV103" --headless --yes --verbose --port COM7 --uploader "$work/slow/espota" \
  >"$work/first.log" 2>&1 &
timepid=$!
toolpid=
for _ in $(seq 50); do toolpid=$(pgrep -P $timepid || true); [[ -n $toolpid ]] && break; sleep 0.05; done
[[ -n $toolpid ]]
for _ in $(seq 600); do reached && break; sleep 0.05; done
reached || { cat "$work/first.log"; echo "phase $phase never reached"; exit 1; }
t0=$(date +%s.%N)
kill -s "$signal" "$toolpid"
set +e
wait $timepid
first_code=$?
set -e
t1=$(date +%s.%N)
read -r _ user sys peak_kb < <(grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+$' "$work/first.time")
end_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
cpu_s=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
cat "$work/first.log"
echo "first run: exit $first_code, ended ${end_s} s after the signal, CPU ${cpu_s} s, peak ${peak_kb} KB"

last_mode() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim.log" | tail -1 | cut -c20-; }

if [[ $signal == KILL ]]; then
  image_after_kill=$([[ -e "$work/KestrelFlash/UOf.bin" ]] && echo "left" || echo "none")
  record_after_kill=$([[ -e "$record" ]] && echo "left" || echo "none")
  # An uploader the killed run left behind ends on its own (its upload window).
  for _ in $(seq 200); do pgrep -f "$work/KestrelFlash/UOf.bin" >/dev/null || break; sleep 0.1; done
  set +e
  timeout 120 "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$uploader" >"$work/second.log" 2>&1
  code=$?
  set -e
  cat "$work/second.log"
  echo "second run exit code: $code; after the kill: record $record_after_kill, image $image_after_kill"
  [[ $code -eq 0 ]]
  grep -qx "DLK-ROMVer : 1050DLK00" "$work/second.log"
  # The second run found the board in its own mode again (saved as its mode bits).
  grep -qx "OldDousaMode=2" "$ini"
  if [[ $record_after_kill == left ]]; then
    grep -q "前回の実行で変更されたままの動作モードを戻しました: COM7" "$work/second.log"
  fi
  shown="second run: OK (exit 0)"
  image="$image_after_kill after the kill; deleted by the second run"
  settings="saved by the second run (OldDousaMode=2)"
else
  expected_code=$(( 128 + $(kill -l "$signal") ))
  [[ $first_code -eq $expected_code ]]
  grep -q "SIG$signal を受けました" "$work/first.log"
  awk -v e="$end_s" 'BEGIN { exit !(e < 10) }'
  grep -q "^ComPort=7" "$ini"
  grep -qx "OldDousaMode=2" "$ini"
  shown="log: SIG$signal を受けました (exit $expected_code)"
  image=$([[ -e "$work/KestrelFlash/UOf.bin" ]] && echo "left" || echo "deleted")
  settings="saved"
fi
mode=$(last_mode)
echo "last mode written: $mode"
[[ $mode == "02 01" ]]
[[ ! -e "$work/KestrelFlash/UOf.bin" ]]
[[ ! -e "$record" ]]
# No close restore sent into the board's restart silence after a good write.
if [[ $signal == KILL ]]; then ! grep -q "タイムオーバー" "$work/second.log"; fi

mkdir -p "$(dirname "$row")"
printf '| %s | SIG%s at the %s phase of an update run | %s | %.1f s | %.2f s | %d MB | mode 0x0102 as found | %s | %s |\n' \
  "$row_id" "$signal" "$phase" "$shown" "$end_s" "$cpu_s" $(( peak_kb / 1024 )) "$image" "$settings" >"$row"
if [[ -n $matrix_row ]]; then
  mkdir -p "$(dirname "$matrix_row")"
  printf '| M53 | program killed (SIGKILL) during the upload, then started again | real processes on a pseudo-terminal | second run: OK (exit 0) | mode 0x0102 as found (the killed run'"'"'s record gave it back first); ROM 1050DLK00 | %s | %s | — |\n' \
    "$image" "$settings" >"$matrix_row"
fi
