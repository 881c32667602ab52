#!/usr/bin/env bash
# The real executable in a real X display, played with real key presses and
# clicks (xdotool, through XTEST), against kestrel-sim on a pseudo-terminal.
#  1. A good board: once identified, Ctrl+S and a click on "書き込み開始" each
#     start the write (the board is asked for its access point). This shows
#     that the presses reach the window at all.
#  2. A board that never answers the target-ID query: Ctrl+S and clicks all
#     through the identification start nothing; the identification fails
#     and the program closes.
#   write_during_identification.sh TOOL SIM UPLOADER   (with DISPLAY set)
set -euo pipefail
tool=$1 sim=$2 uploader=$3
source "$(dirname "$0")/realwindows.sh"
has_rx() { [[ $(rx "$1") -gt 0 ]]; }
windows() { xdotool search --onlyvisible --pid $toolpid 2>/dev/null | wc -l; }
main_window() { xdotool search --all --onlyvisible --pid $toolpid --name 'ファームウェアアップデート' 2>/dev/null | head -1; }

# key_to_box KEY: the key into every other window of the tool (the box on top
# of the main window). Focus is set explicitly: without a window manager a
# box that opened while the main window was being focused may not have it.
key_to_box() {
  local w main; main=$(main_window)
  for w in $(xdotool search --onlyvisible --pid $toolpid 2>/dev/null); do
    [[ $w == "$main" ]] || xdotool windowfocus --sync "$w" key "$1" 2>/dev/null || true
  done
}

# press_write: Ctrl+S into the focused main window, and a click on the
# tool bar's first button (書き込み開始).
press_write() {
  local w
  w=$(main_window) || return 0
  [[ -n $w ]] || return 0
  xdotool windowfocus --sync "$w" key ctrl+s 2>/dev/null || true
  xdotool mousemove --window "$w" 36 60 click 1 2>/dev/null || true
}

# start SIMULATOR-OPTIONS...: the board, the tool beside its settings, the
# port window answered with Open.
start() {
  rm -rf "$work/run"; mkdir -p "$work/run/KestrelFlash"
  cp "$tool" "$work/run/KestrelFlashV103"
  printf '[Option]\r\nComPort=7\r\nApp_ESPOta=%s\r\n' "$uploader" >"$work/run/KestrelFlash/KestrelFlashV103.ini"
  "$sim" --settings="$work/run/KestrelFlash" --com=7 --log "$@" >"$work/sim.log" 2>&1 &
  simpid=$!
  waitfor 10 grep -q registered "$work/sim.log"
  "$work/run/KestrelFlashV103" >"$work/tool.log" 2>&1 &
  toolpid=$!
  local port
  waitfor 30 bash -c "xdotool search --all --onlyvisible --pid $toolpid --name 'シリアルポートのオープン' >/dev/null"
  port=$(xdotool search --all --onlyvisible --pid $toolpid --name 'シリアルポートのオープン' | head -1)
  xdotool windowfocus --sync "$port" key Return
}

stop() {
  kill $toolpid 2>/dev/null || true; wait $toolpid 2>/dev/null || true; toolpid=
  kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; simpid=
}

echo "== 1. good board: the presses reach the window once it is identified"
start
# Identified: the target-ID query was answered and the window shows.
waitfor 60 has_rx "01 05"
one_key() {
  local w; w=$(main_window); [[ -n $w ]] || return 1
  xdotool windowfocus --sync "$w" key ctrl+s 2>/dev/null || true
  waitfor 1 has_rx "02 03 71"
}
waitfor 30 one_key
echo "Ctrl+S started the write"
# Decline the access-point prompt; the write command stays offered.
waitfor 20 bash -c "[[ \$(xdotool search --onlyvisible --pid $toolpid | wc -l) -gt 1 ]]"
one_escape() { key_to_box Escape; waitfor 2 bash -c "[[ \$(xdotool search --onlyvisible --pid $toolpid | wc -l) -eq 1 ]]"; }
waitfor 20 one_escape
one_click() {
  local w; w=$(main_window); [[ -n $w ]] || return 1
  xdotool mousemove --window "$w" 36 60 click 1 2>/dev/null || true
  waitfor 1 bash -c "[[ \$(grep -c '^RX: 02 00 45 02 03 71' '$work/sim.log') -ge 2 ]]"
}
waitfor 30 one_click
echo "a click on 書き込み開始 started the write"
stop

echo "== 2. board that never answers the target-ID query: nothing is written"
start --silent-from=0x05 --slow=1000
# Identification runs once the ROM version is asked for; press until the
# target-ID failure's box is up.
waitfor 60 has_rx "01 90"
presses=0
until [[ $(windows) -gt 1 ]] || (( presses > 200 )); do
  press_write
  presses=$((presses + 1))
  sleep 0.1
done
echo "pressed Ctrl+S and clicked $presses times during the identification"
(( presses > 0 && presses <= 200 ))
has_rx "01 05"
# The firmware-error box; the program then closes.
one_return() { key_to_box Return; waitfor 2 bash -c "! kill -0 $toolpid 2>/dev/null"; }
waitfor 30 one_return
wait $toolpid || true
toolpid=
grep "^RX:" "$work/sim.log" | cut -c1-30
! has_rx "02 03 71"   # no access-point query
! has_rx "03 0B"      # no update-mode command
echo "nothing of the write reached the board"
