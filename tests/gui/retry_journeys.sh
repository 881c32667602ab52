#!/usr/bin/env bash
# The real executable in a real X display (run it through with_wm.sh for a
# window manager), played with real key presses (xdotool), against kestrel-sim on a
# pseudo-terminal and the real uploader: a write that fails, then what the
# window offers next.
#   pulled-upload  the cable is pulled as the upload starts and plugged in
#                  again: the retry opens COM7 again, gives the board its mode
#                  back, identifies it and writes it (the second record OK).
#   pulled-idle    the same with the cable pulled and plugged in again while
#                  the window waits after a "BR".
#   never-joined   the PC never joins: the record names the cause; the retry
#                  ends in OK.
#   other-family   the board comes back in another firmware family: no retry
#                  (a press of the button reaches nothing).
#   no-report      the board sends no result: the record names the cause; the
#                  retry ends in OK.
#   wrong-password the board refuses the upload password: the record names it;
#                  the retry is offered (the board is asked again and the
#                  access-point prompt comes, declined here).
#   retry_journeys.sh TOOL SIM UPLOADER CASE   (with DISPLAY set)
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4
source "$(dirname "$0")/realwindows.sh"
has_window() { [[ -n $(window "$1") ]]; }
records() { [[ -e $work/run/KestrelFlash/records.csv ]] && tail -n +2 "$work/run/KestrelFlash/records.csv" | wc -l || echo 0; }
record() { tail -n +2 "$work/run/KestrelFlash/records.csv" | sed -n "${1}p"; }
# key_into TITLE KEY: the key into the window of that title, once it shows.
key_into() {
  waitfor 60 has_window "$1" || { echo "no window '$1'"; return 1; }
  xdotool windowactivate --sync "$(window "$1")" 2>/dev/null || true
  xdotool windowfocus --sync "$(window "$1")" key "$2"
}
main_title='ファームウェアアップデート'
press_write() { key_into "$main_title" ctrl+s; }

start() {
  mkdir -p "$work/run/KestrelFlash"
  cp "$tool" "$work/run/KestrelFlashV103"
  printf '[Option]\r\nComPort=7\r\nApp_ESPOta=%s\r\nCONECT_WAIT_TIME=6000\r\nProg_WAIT_TIME=8000\r\n' "$uploader" \
      >"$work/run/KestrelFlash/KestrelFlashV103.ini"
  "$sim" --settings="$work/run/KestrelFlash" --com=7 --log --replug --ip=127.0.37.1 "$@" >"$work/sim.log" 2>&1 &
  simpid=$!
  waitfor 10 grep -q registered "$work/sim.log"
  "$work/run/KestrelFlashV103" >"$work/tool.log" 2>&1 &
  toolpid=$!
  key_into 'シリアルポートのオープン' Return
  # Identified: the target-ID query was answered.
  waitfor 60 bash -c "[[ \$(grep -c '^RX: 02 00 45 01 05' '$work/sim.log') -ge 1 ]]"
}

# write_until_result N: the write through the access-point prompt to the
# result window, closed; the run's record is the Nth line.
write_until_result() {
  local want=$1
  press_write
  key_into 'OTA経由のアップデート開始' Return
  key_into '書き込み結果' Return
  waitfor 30 bash -c "[[ \$( [[ -e '$work/run/KestrelFlash/records.csv' ]] && tail -n +2 '$work/run/KestrelFlash/records.csv' | wc -l) -ge $want ]]"
  echo "record $want: $(record "$want")"
}

show() { echo "--- sim"; grep -v "^[RT]X:" "$work/sim.log" || true; echo "--- tool"; cat "$work/tool.log"; }
trap 'show; cleanup' EXIT

case $case in
pulled-upload)
  start --unplug=upload --once
  write_until_result 1
  [[ $(record 1 | cut -d, -f8) == 1 ]]
  record 1 | grep -q "I/Fボードとのシリアル接続（COM7）が切れました。"
  grep -q "cable pulled" "$work/sim.log"
  kill -USR1 $simpid
  waitfor 10 grep -q "cable plugged in" "$work/sim.log"
  before=$(rx "03 01")
  write_until_result 2
  # The recorded mode given back (a set-mode command) before the board was
  # asked again, then written.
  (( $(rx "03 01") > before ))
  grep -q "upload written" "$work/sim.log"
  [[ $(record 2 | cut -d, -f8) == 0 ]]
  ;;
pulled-idle)
  start --report=br --once
  write_until_result 1
  [[ $(record 1 | cut -d, -f8) == 1 ]]
  record 1 | grep -q "報告「BR」"
  kill -USR1 $simpid
  waitfor 10 grep -q "cable pulled" "$work/sim.log"
  kill -USR1 $simpid
  waitfor 10 grep -q "cable plugged in" "$work/sim.log"
  write_until_result 2
  [[ $(record 2 | cut -d, -f8) == 0 ]]
  ;;
never-joined)
  start --never-join --once
  write_until_result 1
  [[ $(record 1 | cut -d, -f8) == 1 ]]
  record 1 | grep -q "アクセスポイント「XB-RM31-OTA」に接続されませんでした"
  write_until_result 2
  [[ $(record 2 | cut -d, -f8) == 0 ]]
  ;;
other-family)
  start --version-after=1050DLK01
  write_until_result 1
  [[ $(record 1 | cut -d, -f8) == 1 ]]
  record 1 | grep -q "「1050DLK01」は、このツールが書き込むファームウェア「1050DLK00」と系列が異なります"
  # The button is not offered: a press reaches nothing of the board.
  before=$(grep -c "^RX:" "$work/sim.log")
  press_write
  xdotool mousemove --window "$(window "$main_title")" 36 60 click 1
  # A press that started a write would ask the board at once; give the
  # window's event loop a round trip to act on the keys (a title query).
  xdotool search --all --onlyvisible --pid $toolpid --name "$main_title" >/dev/null
  ! waitfor 3 bash -c "[[ \$(grep -c '^RX:' '$work/sim.log') -gt $before ]]"
  ! has_window 'OTA経由のアップデート開始'
  ;;
no-report)
  start --report=none --once
  write_until_result 1
  [[ $(record 1 | cut -d, -f8) == 2 ]]
  record 1 | grep -q "I/Fボードから書き込み結果の報告がありません"
  write_until_result 2
  [[ $(record 2 | cut -d, -f8) == 0 ]]
  ;;
wrong-password)
  start --password=OTHER
  write_until_result 1
  [[ $(record 1 | cut -d, -f8) == 3 ]]
  record 1 | grep -q "I/Fボードがアップロード用パスワードを受け付けませんでした。"
  before=$(rx "01 90")
  press_write
  key_into 'OTA経由のアップデート開始' Escape
  waitfor 30 bash -c "[[ \$(tail -n +2 '$work/run/KestrelFlash/records.csv' | wc -l) -ge 2 ]]"
  (( $(rx "01 90") > before ))  # the board's version asked again before the write
  [[ $(record 2 | cut -d, -f8) == 4 ]]
  ;;
*) echo "unknown case $case"; exit 2 ;;
esac
echo "ok: $case"
