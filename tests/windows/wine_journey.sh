#!/usr/bin/env bash
# The Windows tool from the zip, headless under Wine, against the board
# simulator (a Linux program) on a pseudo-terminal that Wine shows as COM5;
# kf-espota.exe uploads over loopback. Exit 0, the board at the carried
# version, its operation mode given back.
#   wine_journey.sh WINE_ENV ZIP SIM [INTERRUPT_AT]
# With INTERRUPT_AT, Ctrl+C (Wine turns SIGINT into the console's event) goes
# to the tool once that text is in its output: exit 130, the board's mode
# given back all the same, the image gone.
set -euo pipefail
env_file=$(realpath "$1") zip=$(realpath "$2") sim=$(realpath "$3") interrupt_at=${4:-}
source "$env_file"
here=$(cd "$(dirname "$0")" && pwd)
run="$(cd "$here/../../tools/windows" && pwd)/wine-run"
[[ -f $zip ]] || { echo "no $zip: the packing step (tools/windows/package) has not run" >&2; exit 1; }
export WINEPREFIX=$KF_WINEPREFIX
wineserver=$(dirname "$KF_WINE")/wineserver
work=$(mktemp -d)
simpid=
finish() {
  # Wine lets go of the pseudo-terminal before the simulator closes it (a
  # wineserver still holding it dumps its state).
  "$wineserver" -w 2>/dev/null || true
  [[ -n $simpid ]] && { kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; }
  rm -f "$WINEPREFIX/dosdevices/com5"
  "$run" "$env_file" reg delete 'HKLM\Software\Wine\Ports' /v COM5 /f >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Prepares the prefix (made on first use) before the port link goes in.
"$run" "$env_file" cmd /c exit 0

unzip -q "$zip" -d "$work"
app=$work/KestrelFlash-win64
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
"$sim" --ip="$ip" --log --restart-delay=300 --join-delay=300 >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q "board on " "$work/sim.log" && break; sleep 0.1; done
pts=$(sed -n 's/^kestrel-sim: board on //p' "$work/sim.log" | head -1)
[[ -n $pts ]] || { cat "$work/sim.log"; echo "the simulator did not open a pseudo-terminal" >&2; exit 1; }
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
echo "COM5 -> $pts, board at $ip"

winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
cd "$app"
started=$(date +%s.%N)
timeout 180 "$run" "$env_file" "$(winpath "$app/KestrelFlashV103.exe")" --headless --yes --port COM5 \
  --uploader "$(winpath "$app/kf-espota.exe")" </dev/null >"$work/out.log" 2>&1 &
runner=$!
if [[ -n $interrupt_at ]]; then
  for _ in $(seq 600); do
    grep -q "$interrupt_at" "$work/out.log" 2>/dev/null && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  tool=$(pgrep -n -f 'KestrelFlashV103\.exe' || true)
  [[ -n $tool ]] && kill -INT "$tool"
  echo "Ctrl+C sent after \"$interrupt_at\""
fi
set +e
wait "$runner"
code=$?
set -e
ended=$(date +%s.%N)
tr -d '\r' <"$work/out.log" >"$work/out.txt"
cat "$work/out.txt"
expected=$([[ -n $interrupt_at ]] && echo 130 || echo 0)
echo "exit code: $code (expected $expected); $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s under Wine"
grep "^kestrel-sim:" "$work/sim.log"
[[ $code -eq $expected ]]
if [[ -n $interrupt_at ]]; then
  grep -q "Ctrl+C を受けました。I/Fボードの動作モードを戻して終了します。" "$work/out.txt"
  # The uploader ends with the tool (its job object): gone within moments.
  for _ in $(seq 50); do pgrep -f 'kf-espota\.exe' >/dev/null || break; sleep 0.1; done
  if pgrep -af 'kf-espota\.exe'; then
    echo "kf-espota.exe outlived the tool by 5 s" >&2
    exit 1
  fi
else
  grep -q "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.txt"
  grep -qx "DLK-ROMVer : 1050DLK00" "$work/out.txt"
  grep -q "^kestrel-sim: upload written" "$work/sim.log"
fi
# The last operation mode written is the one the board was found in (0x0102).
mode=$(grep -o "RX: 02 00 45 03 01 .. .." "$work/sim.log" | tail -1 | cut -c20-)
echo "last mode written: $mode"
[[ $mode == "02 01" ]]
# Settings beside the executable, the extracted image gone.
grep -q "^ComPort=5" "$app/KestrelFlash/KestrelFlashV103.ini"
[[ ! -e "$app/KestrelFlash/UOf.bin" ]]
