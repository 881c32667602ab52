#!/usr/bin/env bash
# Uploader faults with real processes: the tool headless, the simulator on a
# pseudo-terminal, a real uploader process. Prints the time to the end and the
# tool's CPU time.
#   uploader_faults.sh TOOL SIM UPLOADER CASE
# CASE:
#   lost-permission  the uploader loses its run permission after start-up:
#                    outcome 3 at once (not at Prog_WAIT_TIME), mode restored
#   no-permission    no run permission at start-up: exit 18 before the board
#                    is switched to its update mode
#   no-python        a .py uploader and no python3 on the search path: the same
#   hanging-children the uploader hangs in two children, one deaf to SIGTERM:
#                    at Prog_WAIT_TIME all of them end with it
#   endless-output   the uploader prints without end: the run ends at
#                    Prog_WAIT_TIME and the log stays bounded
#   reads-stdin      the uploader first reads its standard input to the end:
#                    it gets the end at once and the write succeeds
#   silent-exit      the uploader exits 3 without a word: an uploader error
#                    (exit 3) at once, named with its code, mode restored
#   signalled        the uploader dies on SIGKILL: the same, named with the signal
#   line-lost        the serial line is lost while the board's report is due
#                    (the simulator, which holds the pseudo-terminal, killed
#                    once the upload succeeded): exit 1 at once, named as the
#                    lost line; the mode record stays for the next start
#   setsid-child     the uploader leaves a child in a session of its own
#                    (setsid) and succeeds: the child ends with the run
#   zero-address     the board reports 0.0.0.0 as its address: the run ends
#                    with that cause before the board is switched to its
#                    update mode; no uploader starts, no PC-address line
#   given-missing    --uploader names a file that is not there, the bundled
#                    uploader lies beside the tool: exit 18 naming the file,
#                    before the board is touched; the bundled one is not taken
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4
work=$(mktemp -d)
simpid=
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
sim_options=()
[[ $case == line-lost ]] && sim_options=(--report=none)
[[ $case == zero-address ]] && sim_options=(--reported-ip=0.0.0.0)
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" --log "${sim_options[@]}" >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

update_mode="RX: 02 00 45 03 0B"   # the command that switches the board to its update mode
env_cmd=(env)
expected=0
case $case in
  lost-permission)
    cp "$uploader" "$work/kf-espota"
    up="$work/kf-espota"
    expected=3
    # Taken away once the board is in its update mode, before the upload.
    ( for _ in $(seq 600); do grep -q "$update_mode" "$work/sim.log" && break; sleep 0.05; done
      chmod a-x "$up" ) &
    ;;
  no-permission)
    cp "$uploader" "$work/kf-espota"
    chmod a-x "$work/kf-espota"
    up="$work/kf-espota"
    expected=18
    ;;
  no-python)
    printf 'print("never")\n' >"$work/espota.py"
    up="$work/espota.py"
    mkdir "$work/bin"
    env_cmd=(env "PATH=$work/bin")
    expected=18
    ;;
  hanging-children)
    printf '[Option]\nProg_WAIT_TIME=3000\n' >"$work/KestrelFlash/KestrelFlashV103.ini"
    cat >"$work/espota" <<SCRIPT
#!/bin/sh
sleep 300 &
echo \$! > "$work/child1.pid"
(trap '' TERM; exec sleep 300) &
echo \$! > "$work/child2.pid"
echo "uploader waits for its children"
wait
SCRIPT
    chmod +x "$work/espota"
    up="$work/espota"
    expected=2
    ;;
  endless-output)
    printf '[Option]\nProg_WAIT_TIME=3000\n' >"$work/KestrelFlash/KestrelFlashV103.ini"
    printf '#!/bin/sh\nexec yes "Uploading: [======      ] 50%%"\n' >"$work/espota"
    chmod +x "$work/espota"
    up="$work/espota"
    expected=2
    ;;
  reads-stdin)
    printf '#!/bin/sh\ncat >/dev/null\nexec "%s" "$@"\n' "$uploader" >"$work/espota"
    chmod +x "$work/espota"
    up="$work/espota"
    expected=0
    ;;
  silent-exit | signalled)
    if [[ $case == silent-exit ]]; then printf '#!/bin/sh\nexit 3\n' >"$work/espota"
    else printf '#!/bin/sh\nkill -KILL $$\n' >"$work/espota"; fi
    chmod +x "$work/espota"
    up="$work/espota"
    expected=3
    ;;
  line-lost)
    up="$uploader"
    expected=1
    ( for _ in $(seq 600); do grep -q "\[INFO\]: Success" "$work/out.log" 2>/dev/null && break; sleep 0.05; done
      date +%s.%N >"$work/lost.at"
      kill -KILL "$simpid" ) &
    ;;
  setsid-child)
    cat >"$work/espota" <<SCRIPT
#!/bin/sh
setsid sh -c 'echo \$\$ > "$work/child.pid"; exec sleep 300' &
while [ ! -s "$work/child.pid" ]; do sleep 0.01; done
exec "$uploader" "\$@"
SCRIPT
    chmod +x "$work/espota"
    up="$work/espota"
    expected=0
    ;;
  zero-address)
    printf '#!/bin/sh\ntouch "%s"\n' "$work/uploader.started" >"$work/espota"
    chmod +x "$work/espota"
    up="$work/espota"
    expected=1
    ;;
  given-missing)
    cp "$uploader" "$work/kf-espota"
    up="$work/gone/espota"
    expected=18
    ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac

set +e
TIMEFORMAT='%R %U %S'
{ time timeout 120 "${env_cmd[@]}" "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$up" \
    >"$work/out.log" 2>&1 ; } 2>"$work/time.txt"
code=$?
ended=$(date +%s.%N)
set -e
# The last line: the shell may have noted the simulator's end (line-lost) before it.
read -r real user sys < <(tail -n 1 "$work/time.txt")
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
if [[ $case == endless-output ]]; then
  echo "log: $(wc -c <"$work/out.log") bytes; its last lines:"
  tail -n 5 "$work/out.log"
else
  cat "$work/out.log"
fi
echo "exit code: $code (expected $expected)"
echo "time to the end: ${real} s, CPU time: ${cpu} s"
[[ $code -eq $expected ]]

# The last mode word written to the board, low byte first (0x0102 is "02 01").
last_mode() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim.log" | tail -1 | cut -c20-; }
case $case in
  lost-permission)
    # At once: far inside the 60 s upload window.
    awk -v r="$real" 'BEGIN { exit !(r < 20) }'
    grep -q "^実行権限がありません: $up" "$work/out.log"
    grep -q "^\[書き込み結果\] NG" "$work/out.log"
    [[ $(last_mode) == "02 01" ]]
    [[ ! -e "$work/KestrelFlash/UOf.bin" ]]
    ;;
  zero-address)
    grep -qxF "原因: I/Fボードが報告したアドレス（0.0.0.0）は1台の機器を指すアドレスではないため、書き込みを行いませんでした。I/Fボードの設定を確認してください。" "$work/out.log"
    [[ ! -e $work/uploader.started ]]
    ! grep -q "$update_mode" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    ! grep -q "PC側IPアドレス" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    [[ $(last_mode) == "02 01" ]]
    ;;
  given-missing)
    grep -qxF "アップローダーがありません: $up" "$work/out.log"
    ! grep -q "同梱のアップローダー" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    ! grep -q "^RX:" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    ;;
  no-permission | no-python)
    awk -v r="$real" 'BEGIN { exit !(r < 20) }'
    if [[ $case == no-python ]]; then grep -q "^Python 3 が見つかりません: $up" "$work/out.log"
    else grep -q "^実行権限がありません: $up" "$work/out.log"; fi
    ! grep -q "$update_mode" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    ;;
  hanging-children)
    awk -v r="$real" 'BEGIN { exit !(r < 3 + 20) }'
    for f in child1 child2; do
      pid=$(cat "$work/$f.pid")
      state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo gone)
      echo "$f ($pid): $state"
      [[ $state == gone || $state == Z ]]
    done
    [[ $(last_mode) == "02 01" ]]
    ;;
  endless-output)
    awk -v r="$real" 'BEGIN { exit !(r < 3 + 20) }'
    (( $(wc -c <"$work/out.log") < 4 * 1024 * 1024 ))
    [[ $(last_mode) == "02 01" ]]
    ;;
  reads-stdin)
    grep -qx "DLK-ROMVer : 1050DLK00" "$work/out.log"
    ;;
  silent-exit | signalled)
    awk -v r="$real" 'BEGIN { exit !(r < 15) }'
    if [[ $case == silent-exit ]]; then how="終了コード 3"; else how="シグナル 9"; fi
    cause="原因: アップローダー（espota）が書き込み結果なしに${how} で終了しました。ログの出力を確認してください。"
    grep -qxF "$cause" "$work/out.log"
    tail -n 1 "$work/KestrelFlash/records.csv" | grep -qF ",3,アップローダーのエラー,${cause#原因: },"
    [[ $(last_mode) == "02 01" ]]
    ;;
  line-lost)
    lost=$(awk -v a="$(cat "$work/lost.at")" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')
    echo "from the line lost to the end: $lost s"
    awk -v r="$real" -v l="$lost" 'BEGIN { exit !(r < 30 && l < 15) }'
    cause="原因: I/Fボードとのシリアル接続（COM7）が切れました。ケーブルを確認してください。動作モードは次にI/Fボードを確認する時に戻します。"
    grep -qxF "$cause" "$work/out.log"
    tail -n 1 "$work/KestrelFlash/records.csv" | grep -qF ",1,"
    tail -n 1 "$work/KestrelFlash/records.csv" | grep -qF ",${cause#原因: },"
    # The board was left in USB mode; its mode record gives it back at the next start.
    grep -q "^Mode=0x0102" "$work/KestrelFlash/KestrelFlashV103_mode_COM7.ini"
    ;;
  setsid-child)
    grep -qx "DLK-ROMVer : 1050DLK00" "$work/out.log"
    pid=$(cat "$work/child.pid")
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo gone)
    echo "child in a session of its own ($pid): $state"
    [[ $state == gone || $state == Z ]]
    ;;
esac
