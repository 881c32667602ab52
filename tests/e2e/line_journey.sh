#!/usr/bin/env bash
# The whole journey in the headless line mode against the simulator on a
# pseudo-terminal: identification, write, report, verification, close.
#   line_journey.sh TOOL SIM UPLOADER EXPECTED_EXIT [simulator options...]
# LINE_ARGS, when set, replaces the tool's "--yes --uploader UPLOADER" (the
# tool then answers from standard input, which is at its end).
# With EXPECT_LINE set, the output must also hold that line.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 expected=$4
shift 4
work=$(mktemp -d)
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

# A copy of the tool, so its settings folder is this test's own.
cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" "$@" >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

read -r -a args <<<"${LINE_ARGS:---yes --uploader $uploader}"
# Each line is stamped as it arrives, so the close after the result can be timed.
set +e
timeout 120 "$work/KestrelFlashV103" --headless --port COM7 "${args[@]}" </dev/null 2>&1 |
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$work/stamped.log"
code=${PIPESTATUS[0]}
ended=$(date +%s.%N)
set -e
cut -d' ' -f2- "$work/stamped.log" >"$work/out.log"
cat "$work/out.log"
echo "exit code: $code (expected $expected)"
[[ $code -eq $expected ]]
ok_line="OK:ファームウェア書き込みが正常に完了しました。"
if [[ $expected -eq 0 ]]; then
  grep -qx "DLK-ROMVer : 1050DLK00" "$work/out.log"
  grep -qx "$ok_line" "$work/out.log"
  # The write gave the board its mode back: the close sends nothing into the
  # board's restart silence, so it neither waits nor times out.
  ok_at=$(grep " $ok_line\$" "$work/stamped.log" | cut -d' ' -f1)
  close_s=$(awk -v a="$ok_at" -v b="$ended" 'BEGIN { printf "%.3f", b - a }')
  echo "from the OK line to the end of the program: $close_s s"
  awk -v c="$close_s" 'BEGIN { exit !(c <= 0.3) }'
  if sed -n "/$ok_line/,\$p" "$work/out.log" | grep -q "タイムオーバー"; then
    echo "a wait timed out after the OK"
    exit 1
  fi
  # Into a pipe the upload's progress is a line per tenth at most, up to
  # 100 %, never a carriage return's redraw.
  if grep -q $'\r' "$work/out.log"; then echo "a carriage return in piped output"; exit 1; fi
  [[ $(grep -c "Uploading:" "$work/out.log") -le 11 ]]
  grep "Uploading:" "$work/out.log" | tail -n 1 | grep -q 'Uploading: \[=*\] 100%'
elif [[ $expected -le 3 ]]; then
  grep -q "^\[書き込み結果\] NG" "$work/out.log"
fi
if [[ -n ${EXPECT_LINE:-} ]]; then
  grep -qxF "$EXPECT_LINE" "$work/out.log"
fi
# The run's line in the production record, with its code (and the cause, when one is expected).
record="$work/KestrelFlash/records.csv"
[[ $(grep -c "^" "$record") -eq 2 ]]
[[ $(tail -n 1 "$record" | cut -d, -f8) == "$expected" ]]
if [[ ${EXPECT_LINE:-} == 原因:* ]]; then
  tail -n 1 "$record" | grep -qF ",${EXPECT_LINE#原因: },"
fi
# The settings were saved at close, and the image is gone.
grep -q "^ComPort=7" "$work/KestrelFlash/KestrelFlashV103.ini"
[[ ! -e "$work/KestrelFlash/UOf.bin" ]]
