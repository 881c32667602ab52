#!/usr/bin/env bash
# Record first or touch nothing, and no foreign file written over, shown with
# the real executable, kestrel-sim on a pseudo-terminal and kf-espota.
#   guarded_writes.sh TOOL SIM UPLOADER CASE ROW_FILE
# CASE:
#   state-folder  the settings folder takes no mode record (a folder in its
#                 place): the record goes to $XDG_STATE_HOME/KestrelFlash; the
#                 run is killed (SIGKILL) with the board in USB mode; the next
#                 start gives the mode back from there and writes the board.
#   no-record     neither folder takes it: exit 19, only the mode read reaches
#                 the board; SIGKILL right after changes nothing either.
#   flaky-rescue  the first parameter read is refused (a flaky line), --yes
#                 accepts the USB-mode rescue; the run is killed after it, and
#                 the next start gives back the mode read before the rescue.
#   fifo, 2mb, device-link
#                 the settings file is a named pipe, a 2 MB file, a link to a
#                 device node: a whole good run leaves it the same file.
#   record-link, record-fifo, record-2mb
#                 a link (to a file elsewhere), a named pipe, a 2 MB file where
#                 the mode record goes: a whole good run leaves it the same
#                 file, the record goes to the state folder (the log says so)
#                 and is gone there after the run.
# Writes its row of the reliability page (ROW_FILE).
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4 row=$5
work=$(mktemp -d)
simpid=
trap '[[ -n $simpid ]] && { kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; }; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
settings="$work/KestrelFlash"
mkdir -p "$settings"
ini="$settings/KestrelFlashV103.ini"
record="$settings/KestrelFlashV103_mode_COM7.ini"
export XDG_STATE_HOME="$work/state"
fallback="$XDG_STATE_HOME/KestrelFlash/KestrelFlashV103_mode_COM7.ini"
waits='[Option]\nCONECT_WAIT_TIME=8000\nProg_WAIT_TIME=20000\nCHK_DLK_TIME=3000\n'
sim_args=()
case $case in
  state-folder) printf "$waits" >"$ini"; mkdir "$record" ;;
  no-record) printf "$waits" >"$ini"; mkdir "$record"; touch "$XDG_STATE_HOME" ;;
  flaky-rescue) printf "$waits" >"$ini"; sim_args=(--nack=0x03:0x44:2 --nack-times=1) ;;
  fifo) mkfifo "$ini" ;;
  2mb) head -c 2097152 /dev/zero | tr '\0' 'x' >"$ini" ;;
  device-link)
    if [[ $(id -u) -eq 0 ]]; then mknod "$work/null-device" c 1 3; ln -s "$work/null-device" "$ini"
    else ln -s /dev/null "$ini"; fi ;;
  record-link) printf "$waits" >"$ini"; printf '[Board1]\nComPort=7\nMode=0x0005\n' >"$work/elsewhere.ini"; ln -s "$work/elsewhere.ini" "$record" ;;
  record-fifo) printf "$waits" >"$ini"; mkfifo "$record" ;;
  record-2mb) printf "$waits" >"$ini"; head -c 2097152 /dev/zero | tr '\0' 'x' >"$record" ;;
  *) echo "unknown case $case"; exit 2 ;;
esac
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
"$sim" --settings="$settings" --com=7 --ip="$ip" --restart-delay=300 --join-delay=500 --log "${sim_args[@]}" \
  >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

state_of() { stat -c '%F %i %s' "$1"; [[ -L $1 ]] && { readlink "$1"; stat -L -c '%F %t:%T' "$1"; }; [[ -f $1 && ! -L $1 ]] && md5sum <"$1"; true; }
settings_before=$(state_of "$ini")
record_before=$(state_of "$record" 2>/dev/null || true)
# Every set-mode word the board acknowledged, in order.
modes_written() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim.log" | cut -c20- | tr '\n' ',' ; }
sub_commands() { grep -o "^RX: 02 00 45 .. .." "$work/sim.log" | awk '{print $6}' | sort -u | tr '\n' ' '; }
run() {  # run NAME EXTRA... : the tool headless on COM7, its exit code in $code
  local name=$1; shift
  set +e
  timeout 120 "$work/KestrelFlashV103" --headless --yes --verbose --port COM7 --uploader "$uploader" "$@" \
    >"$work/$name.log" 2>&1
  code=$?
  set -e
  cat "$work/$name.log"
}
run_killed_after() {  # run_killed_after PATTERN: SIGKILL once the log shows it
  "$work/KestrelFlashV103" --headless --yes --verbose --port COM7 --uploader "$uploader" >"$work/first.log" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do grep -q "$1" "$work/first.log" && break; sleep 0.05; done
  grep -q "$1" "$work/first.log" || { cat "$work/first.log"; echo "never reached: $1"; exit 1; }
  # A run that refuses to touch the board may already have ended by itself.
  kill -KILL $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  cat "$work/first.log"
}

case $case in
  state-folder|flaky-rescue)
    run_killed_after "Find QS7 DLK"
    after_kill=$(modes_written)
    echo "modes written before the kill: $after_kill"
    [[ $after_kill =~ ^(00\ 00,)+$ ]]   # the board is in USB mode now
    [[ $case == state-folder ]] && { [[ -d $record ]]; grep -q "Mode=0x0102" "$fallback"; where="\$XDG_STATE_HOME/KestrelFlash"; }
    [[ $case == flaky-rescue ]] && { grep -q "Mode=0x0102" "$record"; where="the settings folder"; }
    t0=$(date +%s.%N); run second; t1=$(date +%s.%N)
    [[ $code -eq 0 ]]
    grep -q "前回の実行で変更されたままの動作モードを戻しました: COM7 .*動作モード 0x0102" "$work/second.log"
    grep -qx "DLK-ROMVer : 1050DLK00" "$work/second.log"
    [[ ! -e $fallback ]]; [[ ! -f $record ]]
    modes=$(modes_written)
    echo "modes written: $modes"
    [[ ${modes: -6} == "02 01," ]]
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
    shown="killed: board in USB mode, record in $where; next start: mode given back first, OK (exit 0, ${secs} s)"
    board="mode 0x0102 as found" ;;
  no-record)
    t0=$(date +%s.%N); run first; t1=$(date +%s.%N)
    [[ $code -eq 19 ]]
    grep -q "I/Fボードの動作モードを記録できないため、I/Fボードには何も書き込まずに終了します。" "$work/first.log"
    grep -q "動作モードの記録を書けません: " "$work/first.log"
    subs=$(sub_commands)
    echo "sub-commands the board received: $subs"
    [[ $subs == "00 " ]]
    # The same again, killed as soon as the mode was read: still nothing but reads.
    run_killed_after "OK: GetDLKMode"
    [[ $(sub_commands) == "00 " ]]
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
    shown="\"I/Fボードの動作モードを記録できないため…\" (exit 19, ${secs} s); killed after the mode read: the same"
    board="mode 0x0102 as found; only mode reads received" ;;
  *)
    t0=$(date +%s.%N); run only; t1=$(date +%s.%N)
    [[ $code -eq 0 ]]
    if [[ $case == record-* ]]; then
      place=$record before=$record_before
      grep -q "動作モード記録の場所にツールのものではないファイルがあるため、そのままにして状態フォルダーに記録します: $record" "$work/only.log"
      [[ ! -e $fallback ]]
      modes=$(modes_written)
      echo "modes written: $modes"
      [[ $modes == "00 00,02 01," ]]
      said="the log names the place and says the record went to the state folder; the place the same after the run (kind, inode, size, link target, bytes), the state folder's record gone"
    else
      place=$ini before=$settings_before
      grep -q "iniファイルの生成・更新に失敗しました。" "$work/only.log"
      said="the save-error box text in the log once; the settings file the same after the run (kind, inode, size, link target, bytes)"
    fi
    after=$(state_of "$place")
    echo "before: $before"; echo "after:  $after"
    [[ $after == "$before" ]]
    [[ $case != device-link || $(stat -L -c %F "$ini") == "character special file" ]]
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
    shown="OK (exit 0, ${secs} s); $said"
    board="mode 0x0102 as found; ROM 1050DLK00" ;;
esac
mkdir -p "$(dirname "$row")"
printf '| %s | %s | %s |\n' "$case" "$shown" "$board" >"$row"
echo "row: $(cat "$row")"
