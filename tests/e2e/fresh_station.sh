#!/usr/bin/env bash
# A fresh station: the tool with its bundled uploader beside it, no settings,
# no --uploader. Board after board (--loop) and board beside board (--ports)
# take the bundled uploader, as a single run does, and say so once.
#   fresh_station.sh TOOL SIM UPLOADER loop|ports
set -euo pipefail
tool=$1 sim=$2 uploader=$3 mode=$4
work=$(mktemp -d)
trap 'kill "${simpid[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
cp "$uploader" "$work/kf-espota"
mkdir -p "$work/KestrelFlash"
net="127.$(( $$ % 250 + 1 )).$(( RANDOM % 200 + 1 ))"
simpid=()
for com in 7 8; do
  "$sim" --settings="$work/KestrelFlash" --com=$com --ip="$net.$com" >"$work/sim$com.log" 2>&1 &
  simpid+=($!)
  for _ in $(seq 100); do grep -q registered "$work/sim$com.log" && break; sleep 0.1; done
  grep -q registered "$work/sim$com.log"
done

case $mode in
  loop) args=(--headless --loop --yes --port COM7) ;;   # the loop ends with its input
  ports) args=(--headless --ports COM7,COM8 --yes) ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
set +e
timeout 120 "$work/KestrelFlashV103" "${args[@]}" </dev/null >"$work/out.log" 2>&1
code=$?
set -e
cat "$work/out.log"
echo "exit code: $code"
[[ $code -eq 0 ]]
grep -q "同梱のアップローダーを使います: $work/kf-espota" "$work/out.log"
(( $(grep -c "同梱のアップローダーを使います" "$work/out.log") == 1 ))
# Every board written: one in the loop (its input ended), both ports.
boards=1
[[ $mode == ports ]] && boards=2
(( $(grep -c "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.log") == boards ))
! grep -q "アップローダーがありません" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
