#!/usr/bin/env bash
# The Windows tool from the zip, headless under Wine, against the board
# simulator (a Linux program) on a pseudo-terminal that Wine shows as COM5;
# kf-espota.exe uploads over loopback. Exit 0, the board at the carried
# version, its operation mode given back.
#   wine_journey.sh WINE_ENV ZIP SIM [INTERRUPT_AT CTRLC_CONSOLE | --loop]
# With INTERRUPT_AT, the tool is started from a console (CTRLC_CONSOLE, a
# console program of the tests) with all its streams handed over, as from a
# production script (> log.txt 2>&1 < nul), and Ctrl+C is pressed in that
# console once the text is in the tool's output: exit 130, the board's mode
# given back all the same, the image gone, the uploader ended with the tool.
# With --loop, board after board with standard input a pipe held open: the
# first board on COM5, the next on a new port COM6 while the first stays
# plugged; then the pipe is closed, which ends the loop: exit 0, two boards
# written, the tally.
# With --console CONSOLE_SCREEN, the README's command is typed into a console
# (CONSOLE_SCREEN, a console program of the tests) with no stream handed
# over, the access point's question is answered there, and its screen holds
# the journey.
# With --join-ap, an option this system cannot serve: exit 64 with the
# reason, and not one frame reached the board.
# With --held-record HOLD_FILE, the loop of --loop while a spreadsheet
# (HOLD_FILE, a program of the tests) holds records.csv open from the first
# board's identification until the tool asks for the next board: no line is
# lost, both boards' lines are in the record at the end.
# With --refused-path, the zip unzipped into a Japanese-named folder (a
# Japanese desktop's "デスクトップ"): the path check refuses the start, exit 11,
# and nothing is written, neither settings nor a record line.
set -euo pipefail
env_file=$(realpath "$1") zip=$(realpath "$2") sim=$(realpath "$3") interrupt_at=${4:-}
console=${5:+$(realpath "$5")}
loop= typed= join_ap= refused= held=
case $interrupt_at in
  --loop) loop=1 interrupt_at= ;;
  --console) typed=1 interrupt_at= ;;
  --join-ap) join_ap=1 interrupt_at= ;;
  --refused-path) refused=1 interrupt_at= ;;
  --held-record) loop=1 held=1 interrupt_at= ;;
esac
# Wine's consoles have a screen (one a program can read) only where there
# is a display.
if [[ -n $typed && -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
source "$env_file"
here=$(cd "$(dirname "$0")" && pwd)
run="$(cd "$here/../../tools/windows" && pwd)/wine-run"
[[ -f $zip ]] || { echo "no $zip: the packing step (tools/windows/package) has not run" >&2; exit 1; }
export WINEPREFIX=$KF_WINEPREFIX
wineserver=$(dirname "$KF_WINE")/wineserver
work=$(mktemp -d)
simpids=()
finish() {
  # Wine lets go of the pseudo-terminal before the simulator closes it (a
  # wineserver still holding it dumps its state).
  "$wineserver" -w 2>/dev/null || true
  for pid in "${simpids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
  "$run" "$env_file" reg delete 'HKLM\Software\Wine\Ports' /v COM5 /f >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Prepares the prefix (made on first use) before the port link goes in.
"$run" "$env_file" cmd /c exit 0

unzip -q "$zip" -d "$work"
app=$work/KestrelFlash-win64
if [[ -n $refused ]]; then
  mkdir "$work/デスクトップ"
  mv "$app" "$work/デスクトップ/"
  app=$work/デスクトップ/KestrelFlash-win64
fi
# A board: a simulator on a pseudo-terminal of its own; its log is sim$1.log.
pts=
plug() {
  local ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
  # Not a writer of the tool's input: its end must come when the test closes it.
  "$sim" --ip="$ip" --log --restart-delay=300 --join-delay=300 >"$work/sim$1.log" 2>&1 3>&- &
  simpids+=($!)
  for _ in $(seq 100); do grep -q "board on " "$work/sim$1.log" && break; sleep 0.1; done
  pts=$(sed -n 's/^kestrel-sim: board on //p' "$work/sim$1.log" | head -1)
  [[ -n $pts ]] || { cat "$work/sim$1.log"; echo "the simulator did not open a pseudo-terminal" >&2; exit 1; }
  echo "board $1 on $pts at $ip"
}
plug 1
# The link makes \\.\COM5 open the pseudo-terminal. Wine's SetupAPI lists
# no such port (the ports class stays empty, so the tool's SetupAPI path is
# tested with recorded answers instead); Wine's port table puts it into the
# registry's serial device map, which the tool reads as well, once the
# wineserver starts again.
ln -sfn "$pts" "$WINEPREFIX/dosdevices/com5"
"$run" "$env_file" reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$pts" /f >/dev/null
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
"$run" "$env_file" reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' | tr -d '\r' | grep -i "COM5" ||
  echo "COM5 is not in Wine's serial device map"
echo "COM5 -> $pts"

winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
cd "$app"
started=$(date +%s.%N)
tool_args=(--headless --yes --port COM5)
launcher=()
input=/dev/null
if [[ -n $loop || -n $interrupt_at ]]; then
  # Held open here: the loop's input, whose end ends the loop, or the
  # console's, where each line presses Ctrl+C.
  mkfifo "$work/in"
  exec 3<>"$work/in"
  input=$work/in
fi
[[ -n $interrupt_at ]] && launcher=("$(winpath "$console")")
[[ -n $join_ap ]] && tool_args+=(--join-ap)
if [[ -n $loop ]]; then
  # The first board on the settings' COM5, any new port after it.
  mkdir -p "$app/KestrelFlash"
  printf '[Option]\r\nComPort=5\r\n' >"$app/KestrelFlash/KestrelFlashV103.ini"
  tool_args=(--headless --yes --loop)
fi
if [[ -n $typed ]]; then
  # As the README has it, typed in the unpacked folder: the uploader beside
  # the tool is found without being named.
  timeout 240 "$run" "$env_file" "$(winpath "$console")" \
    "cmd /c start /wait KestrelFlashV103.exe --headless --port COM5" "[y/N]" "y" \
    </dev/null >"$work/out.log" 2>&1 3>&- &
else
  timeout 240 "$run" "$env_file" "${launcher[@]}" "$(winpath "$app/KestrelFlashV103.exe")" "${tool_args[@]}" \
    --uploader "$(winpath "$app/kf-espota.exe")" <"$input" >"$work/out.log" 2>&1 3>&- &
fi
runner=$!
awaitOutput() {
  for _ in $(seq 1200); do
    grep -q "$1" "$work/out.log" 2>/dev/null && return 0
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  tr -d '\r' <"$work/out.log"; echo "never in the output: $1" >&2; exit 1
}
if [[ -n $held ]]; then
  # Held before the first board's line is written, let go after it.
  awaitOutput "DLK-ROMVer : 1040DLK00"
  mkfifo "$work/hold"
  exec 4<>"$work/hold"
  "$run" "$env_file" "$(winpath "$console")" "$(winpath "$app/KestrelFlash/records.csv")" \
    <"$work/hold" >"$work/hold.log" 2>&1 3>&- 4>&- &
  holder=$!
  for _ in $(seq 300); do grep -q "^held" "$work/hold.log" && break; sleep 0.1; done
  grep -q "^held" "$work/hold.log" || { cat "$work/hold.log"; echo "records.csv was not held" >&2; exit 1; }
  if grep -q "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.log"; then
    echo "the first board ended before records.csv was held" >&2
    exit 1
  fi
  echo "records.csv held open, as a spreadsheet holds it"
fi
if [[ -n $loop ]]; then
  awaitOutput "次のI/Fボードを接続してください。"
  if [[ -n $held ]]; then
    exec 4>&-
    wait "$holder" || true
    echo "records.csv let go"
  fi
  # The second board on a new port: Wine lists what the registry's serial
  # device map holds, which is what a driver writes when a port comes.
  plug 2
  ln -sfn "$pts" "$WINEPREFIX/dosdevices/com6"
  "$run" "$env_file" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v KfBoard2 /t REG_SZ /d COM6 /f >/dev/null 3>&-
  awaitOutput "COM6 が接続されました。"
  for _ in $(seq 1200); do
    [[ $(grep -c "次のI/Fボードを接続してください。" "$work/out.log") -ge 2 ]] && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  exec 3>&-  # the input's end ends the loop
fi
if [[ -n $interrupt_at ]]; then
  awaitOutput "$interrupt_at"
  echo >&3
  exec 3>&-
  echo "Ctrl+C pressed after \"$interrupt_at\""
fi
set +e
wait "$runner"
code=$?
set -e
ended=$(date +%s.%N)
tr -d '\r' <"$work/out.log" >"$work/out.txt"
cat "$work/out.txt"
expected=0
[[ -n $interrupt_at ]] && expected=130
[[ -n $join_ap ]] && expected=64
[[ -n $refused ]] && expected=11
echo "exit code: $code (expected $expected); $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s under Wine"
grep -h "^kestrel-sim:" "$work"/sim*.log
if [[ -n $held ]]; then
  # Whatever the run said meanwhile: at its end no board's line is missing.
  tr -d '\r' <"$app/KestrelFlash/records.csv" | tee "$work/records.txt"
  for port in COM5 COM6; do
    grep -q "^[^,]*,[^,]*,$port,.*,0,書き込み完了," "$work/records.txt" || { echo "no line for the board on $port" >&2; exit 1; }
  done
  exit 0
fi
[[ $code -eq $expected ]]
if [[ -n $join_ap ]]; then
  grep -qx "KestrelFlash: --join-ap: 自動で接続できません（このシステムでは使えません）" "$work/out.txt"
  frames=$(grep -c "RX: " "$work/sim1.log" || true)
  echo "frames the board received: $frames"
  [[ $frames -eq 0 ]]
  exit 0
fi
if [[ -n $refused ]]; then
  grep -q "半角英数字以外の文字が含まれています。" "$work/out.txt"
  written=$(find "$app/KestrelFlash" -type f 2>/dev/null)
  echo "written where the start was refused: ${written:-nothing}"
  [[ -z $written ]]
  [[ $(grep -c "RX: " "$work/sim1.log" || true) -eq 0 ]]
  exit 0
fi
if [[ -n $typed ]]; then
  # The question on the screen, and the answer typed under it; the access
  # point's password shown to the person who answers there (a pipe or a
  # file gets it masked).
  grep -A1 "\[y/N\]$" "$work/out.txt" | grep -qx "y"
  grep -qx "Password  : PelicanBox" "$work/out.txt"
fi
if [[ -n $loop ]]; then
  grep -qx "集計: 2台 OK 2 / NG 0" "$work/out.txt"
  [[ $(grep -c "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.txt") -eq 2 ]]
  for board in 1 2; do grep -q "^kestrel-sim: upload written" "$work/sim$board.log"; done
  exit 0
fi
if [[ -n $interrupt_at ]]; then
  grep -q "Ctrl+C を受けました。I/Fボードの動作モードを戻して終了します。" "$work/out.txt"
  # The uploader ends with the tool (its job object): gone within moments.
  # Ours only, the program from this unpacked zip: other builds on the
  # machine run theirs.
  uploader="^[^ ]*${work##*/}.KestrelFlash-win64.kf-espota\.exe"
  for _ in $(seq 50); do pgrep -f "$uploader" >/dev/null || break; sleep 0.1; done
  if pgrep -af "$uploader"; then
    echo "kf-espota.exe outlived the tool by 5 s" >&2
    exit 1
  fi
else
  grep -q "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.txt"
  grep -qx "DLK-ROMVer : 1050DLK00" "$work/out.txt"
  grep -q "^kestrel-sim: upload written" "$work/sim1.log"
fi
# The last operation mode written is the one the board was found in (0x0102).
mode=$(grep -o "RX: 02 00 45 03 01 .. .." "$work/sim1.log" | tail -1 | cut -c20-)
echo "last mode written: $mode"
[[ $mode == "02 01" ]]
# Settings beside the executable, the extracted image gone.
grep -q "^ComPort=5" "$app/KestrelFlash/KestrelFlashV103.ini"
[[ ! -e "$app/KestrelFlash/UOf.bin" ]]
