#!/usr/bin/env bash
# The failures a technician meets, with the public uploader: a wrong upload
# password, the board refusing the image ("BR"), no report, another version
# after the write. Each ends in its exit code with one "原因:" line naming its
# cause, the result names it too, no text says "espota.exe", and the record
# holds four distinct causes. Run by public_uploader.sh, which finds the copy.
#   public_uploader_causes.sh TOOL SIM UPLOADER
set -euo pipefail
tool=$1 sim=$2 uploader=$3
work=$(mktemp -d)
simpid=
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

# scenario: simulator option, exit code, the start of its cause
scenarios=(
  "--password=OTHER|3|原因: I/Fボードがアップロード用パスワードを受け付けませんでした。"
  "--report=br|1|原因: I/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。"
  "--report=none|2|原因: アップロード後 "
  "--version-after=1050DLK01|1|原因: 書き込み後のROMバージョンが「1050DLK01」で、書き込んだ「1050DLK00」と一致しません。"
)
causes=()
for s in "${scenarios[@]}"; do
  IFS='|' read -r option expected cause <<<"$s"
  run="$work/run$((${#causes[@]} + 1))"
  mkdir -p "$run/KestrelFlash"
  cp "$tool" "$run/KestrelFlashV103"
  # A short upload window: the missing report costs these seconds, not a minute.
  printf '[Option]\nProg_WAIT_TIME=8000\n' >"$run/KestrelFlash/KestrelFlashV103.ini"
  ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
  "$sim" --settings="$run/KestrelFlash" --com=7 --ip="$ip" "$option" >"$run/sim.log" 2>&1 &
  simpid=$!
  for _ in $(seq 100); do grep -q registered "$run/sim.log" && break; sleep 0.1; done
  set +e
  start=$(date +%s.%N)
  timeout 120 "$run/KestrelFlashV103" --headless --yes --port COM7 --uploader "$uploader" >"$run/out.log" 2>&1
  code=$?
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  set -e
  kill "$simpid"; wait "$simpid" 2>/dev/null || true
  line=$(grep "^原因: " "$run/out.log" || true)
  echo "$option: exit $code (expected $expected) in $took s; $line"
  [[ $code -eq $expected ]]
  [[ $(grep -c "^原因: " "$run/out.log") -eq 1 ]]
  [[ $line == "$cause"* ]]
  ! grep -q "espota.exe" "$run/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  record=$(tail -n 1 "$run/KestrelFlash/records.csv")
  echo "  record: $record"
  [[ $record == *",${line#原因: },"* ]]
  causes+=("${line#原因: }")
done
[[ $(printf '%s\n' "${causes[@]}" | sort -u | wc -l) -eq 4 ]]
echo "four distinct causes in the record"
