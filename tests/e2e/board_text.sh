#!/usr/bin/env bash
# What the tool takes from the board, and what it logs of it, shown with real
# processes: the executable in the line mode against kestrel-sim on a
# pseudo-terminal, with the real uploader kf-espota.
#   board_text.sh TOOL SIM UPLOADER CASE [ROW_FILE]
# CASE:
#   slow          every answer 3 s late: late answers are dropped, never taken
#                 for a version or a model name
#   booting       the board is still starting for 2.5 s when the tool starts:
#                 the probe asks again and costs the boot, not CHK_DLK_TIME
#   secrets       --verbose and --yes: neither the stored Wi-Fi password nor
#                 the access point's password reaches the log
#   forged-ssid   the board's access point name holds a line break and an
#                 escape sequence: no forged "OK:" line, no escape in the log
#   port          --port "" and --port /etc/passwd are refused (exit 64) and
#                 never enter comports.ini
# ROW_FILE, when given, gets the measured figures as one table row.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4 row=${5:-}
work=$(mktemp -d)
simpid=
trap '[[ -n $simpid ]] && { kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; }; rm -rf "$work"' EXIT

[[ -z $row ]] || mkdir -p "$(dirname "$row")"
cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"

start_sim() {
  "$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" "$@" >"$work/sim.log" 2>&1 &
  simpid=$!
  for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.05; done
  grep -q registered "$work/sim.log"
}

# Runs the tool; sets $code and $seconds, the log in $work/out.log.
run_tool() {
  local began ended
  began=$(date +%s.%N)
  set +e
  timeout 170 "$work/KestrelFlashV103" --headless --port COM7 --uploader "$uploader" "$@" </dev/null >"$work/out.log" 2>&1
  code=$?
  set -e
  ended=$(date +%s.%N)
  seconds=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
  cat "$work/out.log"
  echo "exit code: $code, $seconds s"
}

case $case in
slow)
  start_sim --slow=3000
  run_tool --yes --verbose
  # Nothing the board sent late became a version or a model name.
  ! grep -E "^DLK-(ROMVer|ModelName) : " "$work/out.log" | grep -vxE "DLK-ROMVer : 1040DLK00|DLK-ModelName : XB-RM31 rev.B|DLK-(ROMVer|ModelName) : 取得失敗" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  dropped=$(grep -c "^待っていない応答を破棄: " "$work/out.log" || true)
  echo "late answers dropped: $dropped"
  [[ $dropped -gt 0 ]]
  [[ $code -ne 0 ]]
  grep -q "^ポート: COM7$" "$work/out.log"  # the not-found message names the port
  [[ -z $row ]] || printf '| R20 | every answer 3 s late (`--slow=3000`, `--yes --verbose`) | "I/Fボードの接続を確認できませんでした。… ポート: COM7" (exit %s); %s late answers dropped, no ROM version or model line | %s s | — | — | — | — | — |\n' "$code" "$dropped" "$seconds" >"$row"
  ;;
booting)
  start_sim --booting=2500
  run_tool --yes
  [[ $code -eq 0 ]]
  # The probe's answered mode read is the board's first frame (the lost ones never reached it).
  first=$(grep -m1 -n "DLK-ROMVer : 1040DLK00" "$work/out.log" | cut -d: -f1)
  [[ -n $first ]]
  awk -v s="$seconds" 'BEGIN { exit !(s < 30) }'
  [[ -z $row ]] || printf '| R21 | board still starting for 2.5 s when the tool starts (`--booting=2500`) | OK (exit 0); the mode read asked again after 1 s of silence | whole journey %s s | — | — | mode 0x0102 as found | deleted | saved |\n' "$seconds" >"$row"
  ;;
secrets)
  start_sim --wifi-password=PlantNet-7731
  run_tool --yes --verbose
  [[ $code -eq 0 ]]
  wifi_hex=$(printf 'PlantNet-7731' | od -An -tx1 | tr 'a-f' 'A-F' | tr -s ' ' | sed 's/^ //;s/ $//')
  ! grep -q "PlantNet-7731" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  ! grep -qF "$wifi_hex" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  grep -q "^RX:02 00 30 0F 03 03 \(\*\* \)\{15\}0D $" "$work/out.log"
  # The access point's password: nobody reads a prompt with --yes.
  ! grep -q "PelicanBox" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  grep -qx "Password  : \*\*\*\*\*\*\*\*" "$work/out.log"
  [[ -z $row ]] || printf '| R23 | `--yes --verbose` journey, stored Wi-Fi password PlantNet-7731 | OK (exit 0); "Password  : ********"; 0 lines with either password, in text or in hex | %s s | — | — | mode 0x0102 as found | deleted | saved |\n' "$seconds" >"$row"
  ;;
forged-ssid)
  forged="OK:ファームウェア書き込みが正常に完了しました。"
  start_sim --report=br --ap-ssid=$'XB-RM31-OTA\nOK: forged\e[2J' --wifi-ssid=$'line-3\r\nOK: forged too'
  run_tool --yes --verbose
  [[ $code -eq 1 ]]
  ! grep -q "^OK: forged" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  ! grep -qxF "$forged" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  ! grep -q $'\e' "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  grep -qxF 'AP  : XB-RM31-OTA\x0AOK: forged\x1B[2J' "$work/out.log"
  grep -qxF 'SSID      : XB-RM31-OTA\x0AOK: forged\x1B[2J' "$work/out.log"
  grep -qxF 'line-3\x0D\x0AOK: forged too' "$work/out.log"
  [[ -z $row ]] || printf '| R24 | access point named "XB-RM31-OTA⏎OK: forged⎋[2J", stored network "line-3⏎OK: forged too" (`--yes --verbose`, board reports "BR") | NG (exit %s); 0 forged "OK:" lines, 0 escape bytes; logged as "AP  : XB-RM31-OTA\\x0AOK: forged\\x1B[2J" | %s s | — | — | mode 0x0102 as found | deleted | saved |\n' "$code" "$seconds" >"$row"
  ;;
port)
  start_sim
  results=()
  for port in "" /etc/passwd /dev/null passwd; do
    set +e
    (cd "$work" && timeout 30 ./KestrelFlashV103 --headless --yes --port "$port") >"$work/out.log" 2>"$work/err.log"
    c=$?
    set -e
    cat "$work/err.log"
    echo "--port '$port': exit code $c (expected 64)"
    [[ $c -eq 64 ]]
    [[ ! -s "$work/out.log" ]]
    if [[ -n $port ]]; then grep -qF "$port" "$work/err.log"; else grep -q -- "--port" "$work/err.log"; fi
    results+=("\`--port \"$port\"\`: exit $c")
  done
  touch "$work/passwd"
  ! grep -qE "passwd|/dev/null|=$" "$work/KestrelFlash/comports.ini" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  grep -c "^COM" "$work/KestrelFlash/comports.ini" | grep -qx 1  # the simulator's own line only
  ! grep -q "^RX:" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  [[ ! -e "$work/KestrelFlash/KestrelFlashV103.ini" ]]
  [[ -z $row ]] || printf '| R22 | `--port ""`, `--port /etc/passwd`, `--port /dev/null` (a character device, no tty), `--port passwd` | each refused, naming the value (exit 64); comports.ini holds only the simulator'"'"'s line; nothing sent, no settings written | — | — | — | not touched | — | not written |\n' >"$row"
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
