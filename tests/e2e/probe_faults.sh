#!/usr/bin/env bash
# The probe and the mode record against boards that do not behave, shown with
# the real executable (--headless --yes), kestrel-sim on a pseudo-terminal
# and kf-espota.
#   probe_faults.sh TOOL SIM UPLOADER CASE
# CASE:
#   one-way, stray-noise, long-frames
#                 the board's answers never arrive (a one-way line; with stray
#                 STX/ETX/CR bytes, or frame heads claiming 255 data bytes,
#                 every 0.7 s): no mode command reaches the board, the run
#                 ends as "no board" (exit 12) with its cause, within the
#                 probe's two mode reads.
#   record-1ffff  the port's record holds the mode 0x1FFFF: it is named and
#                 never sent; the board (in USB mode) is written and keeps USB mode.
#   record-no-id  a record without a target ID, another board (0x0305) on
#                 the port: that board keeps 0x0305, the record stays.
#   killed-before-id
#                 a run killed (SIGKILL) before its target-ID read, another
#                 board (0x0305) on the port next: it keeps 0x0305; then the
#                 first board, back (in USB mode), gets 0x0102.
#   loop-pulled   --loop: a board pulled during its upload, the next board on
#                 the port (0x0105) is written and keeps 0x0105.
#   late-restore  the board acknowledges the mode given back after the write
#                 only after the wait: the log and the result window say it
#                 could not be confirmed; the close gives it back.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4
work=$(mktemp -d)
simpid= toolpid=
cleanup() {
  [[ -n $toolpid ]] && { kill -9 "$toolpid" 2>/dev/null || true; }
  [[ -n $simpid ]] && { kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
cp "$tool" "$work/KestrelFlashV103"
settings="$work/KestrelFlash"
mkdir -p "$settings"
export XDG_STATE_HOME="$work/state"
printf '[Option]\nComPort=7\nCONECT_WAIT_TIME=8000\nProg_WAIT_TIME=20000\nCHK_DLK_TIME=3000\n' >"$settings/KestrelFlashV103.ini"
record="$settings/KestrelFlashV103_mode_COM7.ini"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
boards=0

# Waits (bounded) until the condition holds.
await() {
  local what=$1; shift
  for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done
  echo "never happened: $what"; exit 1
}
plug() {  # plug SIM_OPTIONS...: a fresh board on COM7
  unplug
  boards=$(( boards + 1 ))
  "$sim" --settings="$settings" --com=7 --ip="$ip" --restart-delay=300 --join-delay=300 --log "$@" \
    >"$work/sim$boards.log" 2>&1 3>&- &
  simpid=$!
  await "board $boards registered" grep -q registered "$work/sim$boards.log"
}
unplug() {
  [[ -z $simpid ]] && return 0
  kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; simpid=
}
run() {  # run NAME: the tool on COM7 until it ends, its exit code in $code, its time in $secs
  local t0; t0=$(date +%s.%N)
  set +e
  timeout 120 "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$uploader" >"$work/$1.log" 2>&1
  code=$?
  set -e
  secs=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  grep -v "Uploading:" "$work/$1.log" | cut -c1-200
  echo "$1: exit $code, ${secs} s"
}
modes_written() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim$boards.log" | cut -c20- | tr '\n' ',' || true; }

case $case in
  one-way|stray-noise|long-frames)
    noise=()
    [[ $case == stray-noise ]] && noise=(--line-noise=stray)
    [[ $case == long-frames ]] && noise=(--line-noise=long-frames)
    plug --one-way "${noise[@]}"
    run only
    [[ $code -eq 12 ]]
    grep -q "^原因: I/Fボード（COM7）から動作モードの応答がありません。--yes の実行では、動作モードを読めないI/FボードをUSBモードに切り替えません。" "$work/only.log"
    if grep -q "USBモードでの実行" "$work/only.log"; then echo "the rescue was asked"; exit 1; fi
    [[ -z $(modes_written) ]]
    awk -v s="$secs" 'BEGIN { exit !(s < 30) }'
    ;;
  record-1ffff)
    printf '[Board1]\nComPort=7\nMode=0x1FFFF\n' >"$record"
    plug --mode=0x0000
    run only
    [[ $code -eq 0 ]]
    grep -q "^動作モード記録の値が正しくないため使いません: \[Board1\] ComPort=7 Mode=0x1FFFF" "$work/only.log"
    echo "modes written: $(modes_written)"
    [[ $(modes_written) == "00 00,00 00," ]]
    ;;
  record-no-id)
    printf '[Board1]\nComPort=7\nMode=0x0102\n' >"$record"
    plug --mode=0x0305
    run only
    [[ $code -eq 0 ]]
    [[ $(grep -c "のため、別のI/Fボードの動作モード記録として保持します: COM7 動作モード 0x0102" "$work/only.log") -eq 1 ]]
    echo "modes written: $(modes_written)"
    [[ $(modes_written) == "00 00,05 03," ]]
    grep -q "^Mode=0x0102" "$record"
    ;;
  killed-before-id)
    plug --silent-from=0x05   # the first board: its target ID never comes
    "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$uploader" >"$work/first.log" 2>&1 &
    toolpid=$!
    await "model name read" grep -q "^DLK-ModelName : " "$work/first.log"
    kill -KILL "$toolpid"; wait "$toolpid" 2>/dev/null || true; toolpid=
    cat "$work/first.log"
    [[ $(modes_written) == "00 00," ]]
    grep -q "^Mode=0x0102" "$record"
    if grep -q "^TargetId=" "$record"; then echo "the record has an ID"; exit 1; fi
    plug --mode=0x0305 --target-id=0x31A7   # another board of the same kind
    run other
    [[ $code -eq 0 ]]
    echo "other board's modes: $(modes_written)"
    [[ $(modes_written) == "00 00,05 03," ]]
    grep -q "^Mode=0x0102" "$record"
    plug --mode=0x0000   # the first board, back in the USB mode it was left in
    run back
    [[ $code -eq 0 ]]
    grep -q "^前回の実行で変更されたままの動作モードを戻しました: COM7 動作モード 0x0102" "$work/back.log"
    echo "first board's modes: $(modes_written)"
    [[ $(modes_written) == "02 01,00 00,02 01," ]]
    [[ ! -e $record ]]
    ;;
  loop-pulled)
    plug --unplug=upload
    mkfifo "$work/in"
    exec 3<>"$work/in"
    "$work/KestrelFlashV103" --headless --loop --yes --port COM7 --uploader "$uploader" --record "$work/records.csv" \
      <"$work/in" >"$work/loop.log" 2>&1 3>&- &
    toolpid=$!
    await "the first board pulled" grep -q "^次のI/Fボードを COM7 に接続してください。" "$work/loop.log"
    wait "$simpid" 2>/dev/null || true; simpid=   # it ended with its cable
    grep -q "^Mode=0x0102" "$record"
    plug --mode=0x0105
    await "the second board written" grep -q "^OK:ファームウェア書き込みが正常に完了しました。" "$work/loop.log"
    exec 3>&-
    code=0; wait "$toolpid" || code=$?; toolpid=
    grep -v "Uploading:" "$work/loop.log" | cut -c1-200
    echo "loop: exit $code; second board's modes: $(modes_written)"
    [[ $(modes_written) == "00 00,05 01," ]]
    [[ $(grep -c "のため、別のI/Fボードの動作モード記録として保持します: COM7 " "$work/loop.log") -eq 1 ]]
    grep -q "^Mode=0x0102" "$record"
    ;;
  late-restore)
    plug --late=0x01:2 --late-by=4000
    run only
    [[ $code -eq 0 ]]
    line="I/Fボードの動作モード（0x0102）の設定を確認できませんでした。動作モードは記録してあり、終了時または次回の起動時に戻します。"
    grep -qxF "$line" "$work/only.log"
    # The result window, as the line mode prints it: a line per sentence.
    grep -qxF "動作モードは記録してあり、終了時または次回の起動時に戻します。" "$work/only.log"
    echo "modes written: $(modes_written)"
    [[ $(modes_written) == "00 00,02 01,02 01," ]]
    [[ ! -e $record ]]
    ;;
  *) echo "unknown case $case"; exit 2 ;;
esac
echo "case $case: OK"
