#!/usr/bin/env bash
# The headless loop against kestrel-sim on a pseudo-terminal: board after
# board on COM7, each board a simulator of its own (stopping one makes the
# port vanish, starting the next makes it come back).
#   loop_journey.sh TOOL SIM UPLOADER CASE
# CASE full:        three boards (the second reports "BR"), then Ctrl+C while
#                   the fourth is being written: exit 130, the fourth board
#                   back in its mode, four record lines, the tally.
# CASE eof:         one board, then the input ends while the tool waits: exit 0.
# CASE no-uploader, no-record: what would fail every board ends the loop
#                   before the first (exit 18, exit 6): the board is not
#                   touched, the loop does not wait.
# CASE int-waiting: one board, then Ctrl+C while the tool waits: exit 0.
# CASE new-port:    no --port: the first board on the settings' COM7, the
#                   next on a new port (COM8) while the first stays plugged.
# CASE absent-first: the loop starts before its first board is there: it
#                   waits for it as for every next board, then writes it.
# CASE linked:      --port names a by-id-like link that comes and goes with
#                   each board (made by the test before its board's link
#                   exists). The first board's pseudo-terminal name is taken
#                   by another device as soon as it is free, and the third
#                   board takes the second's place while the tool does not
#                   look (the link turned over in one step, no gap): every
#                   board is noticed and written.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4
work=$(mktemp -d)
simpid= toolpid= othersims=()
cleanup() {
  [[ -n $toolpid ]] && { kill -9 "$toolpid" 2>/dev/null || true; }
  for pid in $simpid "${othersims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Whatever check fails, the run's log and the record say why.
failed() {
  echo "failed at line $1"
  [[ -e $work/out.log ]] && grep -vE "^(TX|RX):" "$work/out.log"
  [[ -e $work/records.csv ]] && cat "$work/records.csv"
  for f in "$work"/sim*.log; do echo "== $f"; grep -vE "^(TX|RX):" "$f" | tail -n 20; done
  return 0
}
trap 'failed $LINENO' ERR

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ini="$work/KestrelFlash/KestrelFlashV103.ini"
printf '[Option]\nComPort=7\nCONECT_WAIT_TIME=8000\nProg_WAIT_TIME=20000\nCHK_DLK_TIME=3000\n' >"$ini"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
boards=0 com=7

# Waits (bounded) until the condition holds.
await() {
  local what=$1; shift
  for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done
  cat "$work/out.log"; echo "never happened: $what"; exit 1
}
count() { grep -c -x -F "$1" "$work/out.log" || true; }
has_count() { [[ $(count "$1") -ge $2 ]]; }
registered() { grep -q registered "$work/sim$boards.log"; }

plug() {
  boards=$(( boards + 1 ))
  "$sim" --settings="$work/KestrelFlash" --com=$com --ip="$ip" --restart-delay=300 --join-delay=500 --log "$@" \
    >"$work/sim$boards.log" 2>&1 3>&- &
  simpid=$!
  await "simulator $boards registered" registered
}
# A board whose pseudo-terminal is in no table: the tool knows it by the link alone.
plug_linked() {
  boards=$(( boards + 1 ))
  "$sim" --ip="$ip" --restart-delay=300 --join-delay=500 --log >"$work/sim$boards.log" 2>&1 3>&- &
  simpid=$!
  await "simulator $boards on its pseudo-terminal" grep -q "^kestrel-sim: board on " "$work/sim$boards.log"
  device=$(sed -n 's/^kestrel-sim: board on //p' "$work/sim$boards.log")
}
unplug() {
  kill "$simpid"; wait "$simpid" 2>/dev/null || true; simpid=
  await "COM7 gone ($1)" has_count "COM7 が外されました。" "$1"
}
next_prompt="次のI/Fボードを COM7 に接続してください。"
port_args=(--port COM7)
if [[ $case == new-port ]]; then next_prompt="次のI/Fボードを接続してください。"; port_args=(); fi

record="$work/records.csv"
up=$uploader
[[ $case == no-record ]] && record="$work/no-such-folder/records.csv"
[[ $case == no-uploader ]] && up="$work/espota.py"
link="$work/by-id/usb-KF_Line_Cable_A1B2-if00-port0"
if [[ $case == linked ]]; then
  mkdir "$work/by-id"
  plug_linked
  ln -s "$device" "$link"
  port_args=(--port "$link")
  # A board is done once its result is out (the wait that follows names the link).
  next_prompt="OK:ファームウェア書き込みが正常に完了しました。"
elif [[ $case != absent-first ]]; then
  plug
fi
# Standard input stays open (a terminal would) until the test closes it.
mkfifo "$work/in"
exec 3<>"$work/in"
start=$(date +%s.%N)
"$work/KestrelFlashV103" --headless --loop --yes "${port_args[@]}" --uploader "$up" --record "$record" \
  <"$work/in" >"$work/out.log" 2>&1 3>&- &
toolpid=$!

if [[ $case == no-* ]]; then
  code=0
  wait "$toolpid" || code=$?
  toolpid=
  cat "$work/out.log"
  echo "exit code: $code"
  if [[ $case == no-record ]]; then
    [[ $code -eq 6 ]]
    grep -q "^記録ファイルに書き込めませんでした: $record" "$work/out.log"
  else
    [[ $code -eq 18 ]]
    grep -q "^アップローダーがありません: $up" "$work/out.log"
  fi
  # Nothing was sent to the board.
  if grep -q "^RX:" "$work/sim$boards.log"; then echo "the board was spoken to"; exit 1; fi
  exit 0
fi

if [[ $case == absent-first ]]; then
  await "the wait for the first board" has_count "$next_prompt" 1
  kill -0 "$toolpid"
  plug
  await "board 1 done" has_count "$next_prompt" 2
else
  await "board 1 done" has_count "$next_prompt" 1
fi
board1_s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
case $case in
  full)
    unplug 1; plug --report=br
    await "board 2 done" has_count "$next_prompt" 2
    unplug 2; plug
    await "board 3 done" has_count "$next_prompt" 3
    unplug 3; plug
    # Ctrl+C once the PC has joined the fourth board's access point.
    await "board 4 joined" bash -c "[[ \$(grep -c '^Connection: ' '$work/out.log') -ge 4 ]]"
    kill -INT "$toolpid"
    expected=130
    ;;
  eof | absent-first) exec 3>&-; expected=0 ;;
  linked)
    # The board goes with its link; its name is given to another device at once.
    freed=$device
    kill "$simpid"; wait "$simpid" 2>/dev/null || true
    rm "$link"
    python3 -c '
import os, pty, signal, sys
held = []
for _ in range(16):
    held.append(pty.openpty())
    if os.ttyname(held[-1][1]) == sys.argv[1]:
        break
print("holding", os.ttyname(held[-1][1]), flush=True)
signal.pause()' "$freed" >"$work/holder.log" 2>&1 3>&- &
    othersims+=("$!")
    await "the freed name taken" grep -q "^holding " "$work/holder.log"
    echo "$freed freed; the other device $(cat "$work/holder.log")"
    plug_linked
    ln -s "$device" "$link"
    await "board 2 done" has_count "$next_prompt" 2
    # The third board takes the second's place in one step.
    second=$simpid
    plug_linked
    ln -s "$device" "$link.new"
    mv -T "$link.new" "$link"
    kill "$second"; wait "$second" 2>/dev/null || true
    await "board 3 done" has_count "$next_prompt" 3
    exec 3>&-; expected=0
    ;;
  int-waiting) kill -INT "$toolpid"; expected=0 ;;
  new-port)
    othersims+=("$simpid"); com=8; plug
    await "board 2 done" has_count "$next_prompt" 2
    exec 3>&-; expected=0
    ;;
esac
t0=$(date +%s.%N)
code=0
wait "$toolpid" || code=$?
toolpid=
end_s=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
total_s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
cat "$work/out.log"
echo "exit code: $code (expected $expected); first board ${board1_s} s; ended ${end_s} s after the last step; whole run ${total_s} s"
[[ $code -eq $expected ]]

last_mode() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim$boards.log" | tail -1 | cut -c20-; }
case $case in
  full)
    # The fourth board has its mode back (0x0102, as the simulator started).
    [[ $(last_mode) == "02 01" ]]
    [[ ! -e "$work/KestrelFlash/KestrelFlashV103_mode_COM7.ini" ]]
    [[ ! -e "$work/KestrelFlash/UOf.bin" ]]
    grep -q "SIGINT を受けました" "$work/out.log"
    grep -qxF "集計: 4台 OK 2 / NG 2" "$work/out.log"
    grep -qxF "  OK 0 書き込み完了: 2台" "$work/out.log"
    grep -qxF "  NG 1 中止（失敗の報告、バージョン不一致、接続なし）: 1台" "$work/out.log"
    grep -qxF "  NG 130 中断（SIGINT）: 1台" "$work/out.log"
    # A byte-order mark and the header once, then a line per board.
    [[ $(head -c 3 "$record" | od -An -tx1 | tr -d ' ') == efbbbf ]]
    [[ $(grep -c "^" "$record") -eq 5 ]]
    [[ $(grep -c "日時,PC名,COMポート" "$record") -eq 1 ]]
    host=$(hostname)
    expect_line() {
      local n=$1 pattern=$2
      sed -n "$(( n + 1 ))p" "$record" | tr -d '\r' | grep -qE "$pattern" ||
        { cat "$record"; echo "record line $n does not match: $pattern"; exit 1; }
    }
    # Then the station (none given), the serial (not asked), the image's SHA-256 (the fourth
    # board's run may have been stopped before its image was written) and the run's id.
    uuid='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'
    stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
    expect_line 1 "$stamp,$host,COM7,XB-RM31 rev.B,0x31A7,1040DLK00,1050DLK00,0,書き込み完了,,[0-9]+\.[0-9],,,[0-9a-f]{64},$uuid\$"
    expect_line 2 "$stamp,$host,COM7,XB-RM31 rev.B,0x31A7,1040DLK00,,1,中止（失敗の報告、バージョン不一致、接続なし）,I/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。もう一度書き込みを行ってください。,[0-9]+\.[0-9],,,[0-9a-f]{64},$uuid\$"
    expect_line 3 "$stamp,$host,COM7,XB-RM31 rev.B,0x31A7,1040DLK00,1050DLK00,0,書き込み完了,,[0-9]+\.[0-9],,,[0-9a-f]{64},$uuid\$"
    expect_line 4 "$stamp,$host,COM7,XB-RM31 rev.B,0x31A7,1040DLK00,,130,中断（SIGINT）,,[0-9]+\.[0-9],,,([0-9a-f]{64})?,$uuid\$"
    # Each board's run its own id.
    [[ $(tail -n +2 "$record" | tr -d '\r' | awk -F, '{ print $NF }' | sort -u | wc -l) -eq 4 ]] ||
      { echo "the runs do not have an id each, line $LINENO" >&2; exit 1; }
    ! grep -q -e PelicanBox -e KW5ZRN4072 "$record" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    awk -v e="$end_s" 'BEGIN { exit !(e < 10) }'
    ;;
  eof | absent-first)
    [[ $case == eof ]] || grep -qxF "COM7 が接続されました。" "$work/out.log"
    grep -qxF "集計: 1台 OK 1 / NG 0" "$work/out.log"
    [[ $(grep -c "^" "$record") -eq 2 ]]
    grep -qxF "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.log"
    ;;
  int-waiting)
    grep -qxF "集計: 1台 OK 1 / NG 0" "$work/out.log"
    [[ $(grep -c "^" "$record") -eq 2 ]]
    ;;
  new-port)
    grep -qxF "COM8 が接続されました。" "$work/out.log"
    grep -qxF "集計: 2台 OK 2 / NG 0" "$work/out.log"
    [[ $(cut -d, -f3 "$record" | tail -n +2 | tr '\n' ' ') == "COM7 COM8 " ]]
    ;;
  linked)
    grep -qxF "集計: 3台 OK 3 / NG 0" "$work/out.log"
    [[ $(count "次のI/Fボードを $link に接続してください。") -eq 3 ]]
    [[ $(count "$link が外されました。") -eq 1 ]]
    [[ $(grep -c "^" "$record") -eq 4 ]]
    ;;
esac
[[ $case == linked ]] || grep -q "^ComPort=$com" "$ini"
