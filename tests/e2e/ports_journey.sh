#!/usr/bin/env bash
# Two boards at once with --ports, against two simulators on two
# pseudo-terminals (COM52, COM53) at a radio's pace.
#   ports_journey.sh TOOL SIM UPLOADER MODE
# one-adapter:  --json: both boards written; the Wi-Fi steps (update mode to
#               the upload's end) of the two ports never overlap, the serial
#               steps do; one record line per port, the end event names both.
# two-adapters: --join-ap --wifi wlan0,wlan1 against a stand-in NetworkManager
#               with two Wi-Fi devices: each port joins through its own device
#               and the Wi-Fi steps run side by side.
# pulled-cable: COM53's board is pulled while COM52's uploads: COM52 is
#               written all the same; exit 5 and a tally row per port.
# crashed:      --json: COM53's process is ended by SIGSEGV once its board is
#               identified: COM52 is written all the same; exit 8, and the
#               station names signal 11 and writes COM53's record line and
#               result event with that cause.
# foreign-holder, garbage-lock: --json --loop, started before its boards: the
#               Wi-Fi turn's lock is held by a live process of another
#               program, or holds what no process of the tool writes. Each
#               port waits only so long (one holder: one board's Wi-Fi steps),
#               names the holder (or the file), ends its board with that
#               cause without switching it, and the board has its mode back.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 mode=$4
source "$(dirname "$0")/two_boards.sh"
args=(--headless --ports COM52,COM53 --yes --uploader "$uploader" --station line-7)

if [[ $mode == foreign-holder || $mode == garbage-lock ]]; then
  # Short waits: one holder may keep the turn 2 × 1 s + 3 s + 15 s.
  printf '[Option]\nCONECT_WAIT_TIME=1000\nProg_WAIT_TIME=3000\n' >"$work/KestrelFlash/KestrelFlashV103.ini"
  mkdir "$work/tmp"
  # The signal at the end goes to the station alone, which passes it on.
  TMPDIR="$work/tmp" timeout --foreground 120 "$work/KestrelFlashV103" "${args[@]}" --json --loop </dev/null \
    >"$work/out.log" 2>"$work/err.log" &
  toolpid=$!
  pids+=("$toolpid")
  turn=
  for _ in $(seq 200); do
    turn=$(find "$work/tmp" -maxdepth 1 -name "KestrelFlashV103-*" -type d | head -1)
    [[ -n $turn ]] && break
    sleep 0.05
  done
  [[ -n $turn ]]
  lock="$turn/wifi.lock"
  if [[ $mode == foreign-holder ]]; then
    # A live process of another program (its lock names it, as QLockFile writes one).
    sleep infinity &
    holder=$!
    pids+=("$holder")
    printf '%s\nsleep\n%s\n' "$holder" "$(hostname)" >"$lock"
    cause="Wi-Fiの順番を PID $holder（sleep、$(hostname)）が 20 秒を超えて持ったままです（ロックファイル $lock）。"
  else
    printf 'garbage\n' >"$lock"
    cause="Wi-Fiの順番のロックファイルが本ツールのものとして読めません: $lock（持ち主が分からないので待ちません）"
  fi
  # The boards come only now: neither port could have taken the turn before the lock was there.
  sim_extra=(--log)
  plug_boards 800 500
  for _ in $(seq 1200); do
    [[ $(grep -c '"event":"result"' "$work/out.log") -ge 2 ]] && break
    kill -0 $toolpid 2>/dev/null || break
    sleep 0.05
  done
  kill -TERM $toolpid
  code=0
  wait $toolpid || code=$?
  cat "$work/err.log"
  cat "$work/out.log"
  echo "exit code: $code"
  [[ $code -eq 143 ]]
  for com in 52 53; do
    grep -qxF "[COM$com] 原因: $cause" "$work/err.log"
    # Never switched into its update mode, and back in its start mode (0x0102).
    [[ $(grep -o "RX: 02 00 45 03 01 .. .." "$work/sim$com.log" | tail -1 | cut -c20-) == "02 01" ]]
  done
  python3 - "$work/out.log" "$cause" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
results = {e["port"]: e for e in events if e["event"] == "result"}
assert sorted(results) == ["COM52", "COM53"], results
for r in results.values():
    assert r["code"] == 4 and r["cause"] == sys.argv[2], r
assert not [e for e in events if e["event"] == "phase" and e["phase"] in ("update-mode", "join", "upload")], events
assert events[-1]["event"] == "end" and events[-1]["code"] == 143, events[-1]
PY
  exit 0
fi

plug_boards 800 500
case $mode in
  one-adapter | crashed) args+=(--json) ;;
  two-adapters)
    stand_in_nm 2
    args+=(--json --join-ap --wifi wlan0,wlan1)
    ;;
esac

# The sanitizer's own handler would turn the signal into an exit of its own.
[[ $mode == crashed ]] && export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0"
set +e
timeout 120 "$work/KestrelFlashV103" "${args[@]}" </dev/null >"$work/out.log" 2>"$work/err.log" &
toolpid=$!
if [[ $mode == pulled-cable ]]; then
  for _ in $(seq 600); do
    grep -q "^\[COM52\] Connection: " "$work/out.log" && break
    kill -0 $toolpid 2>/dev/null || break
    sleep 0.05
  done
  kill "${simpid[53]}"
fi
if [[ $mode == crashed ]]; then
  for _ in $(seq 600); do
    grep -q '"event":"board".*"port":"COM53"' "$work/out.log" && break
    kill -0 $toolpid 2>/dev/null || break
    sleep 0.05
  done
  child=$(pgrep -f "^$work/KestrelFlashV103 --headless --station-port --port COM53 ")
  kill -SEGV "$child"
fi
wait $toolpid
code=$?
set -e
cat "$work/err.log"
grep -vF "Uploading:" "$work/out.log" | cut -c1-300
echo "exit code: $code"
cat "$work/KestrelFlash/records.csv"
# Each port had its own image file, and neither is left.
if find "$work" -name UOf.bin -o -name "COM5[23]" -type d | grep .; then echo "an image or its folder was left"; exit 1; fi
records=$(tail -n +2 "$work/KestrelFlash/records.csv" | cut -d, -f3,12 | sort | paste -sd' ')

if [[ $mode == crashed ]]; then
  [[ $code -eq 8 ]]
  grep -qxF "[COM53] 原因: ポートの処理がシグナル 11 で終了しました。" "$work/err.log"
  grep -qxF "  COM53 NG 8 異常終了" "$work/err.log"
  [[ $records == "COM52,line-7 COM53,line-7" ]]
  tr -d '\r' <"$work/KestrelFlash/records.csv" | grep -E "^[^,]+,[^,]+,COM53,XB-RM31 rev.B,0x31A7,1040DLK00,,8,異常終了,ポートの処理がシグナル 11 で終了しました。,[0-9]+\.[0-9],line-7,,(,.*)?$"
  python3 - "$work/out.log" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
assert {"event": "end", "code": 8, "ports": {"COM52": 0, "COM53": 8}}.items() <= events[-1].items(), events[-1]
results = {e["port"]: e for e in events if e["event"] == "result"}
assert sorted(results) == ["COM52", "COM53"], results
lost = results["COM53"]
assert lost["code"] == 8 and lost["ok"] is False and lost["cause"] == "ポートの処理がシグナル 11 で終了しました。", lost
assert lost["model"] == "XB-RM31 rev.B" and lost["targetId"] == "0x31A7" and lost["romBefore"] == "1040DLK00", lost
assert lost["station"] == "line-7" and lost["romAfter"] is None and lost["seconds"] > 0, lost
assert results["COM52"]["code"] == 0, results["COM52"]
PY
  exit 0
fi
if [[ $mode == pulled-cable ]]; then
  [[ $code -eq 5 ]]
  grep -qxF "[COM52] OK:ファームウェア書き込みが正常に完了しました。" "$work/out.log"
  grep -qxF "集計: 2ポート OK 1 / NG 1" "$work/out.log"
  grep -qxF "  COM52 OK 0 書き込み完了" "$work/out.log"
  grep -qE "^  COM53 NG [0-9]+ " "$work/out.log"
  # Every line of a port's process carries the port.
  if grep -vE "^(\[COM5[23]\] |集計: |  COM5[23] )" "$work/out.log"; then echo "a line without its port"; exit 1; fi
  [[ $records == "COM52,line-7 COM53,line-7" ]]
  exit 0
fi

[[ $code -eq 0 ]]
[[ $records == "COM52,line-7 COM53,line-7" ]]
python3 - "$work/out.log" "$mode" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
end = dict(events[-1])
assert end.pop("time", None), events[-1]
assert end == {"event": "end", "code": 0, "ports": {"COM52": 0, "COM53": 0}}, events[-1]
results = {e["port"]: e for e in events if e["event"] == "result"}
assert sorted(results) == ["COM52", "COM53"] and all(r["code"] == 0 for r in results.values()), results
# Where each port's Wi-Fi steps begin (its update mode) and end (its board's report), in arrival order.
span = {}
for i, e in enumerate(events):
    if e["event"] == "phase" and e["phase"] in ("update-mode", "report"):
        span.setdefault(e["port"], []).append(i)
(a0, a1), (b0, b1) = sorted(span.values())
overlap = b0 < a1
turns = [e["port"] for e in events if e["event"] == "phase" and e["phase"] == "wifi-turn"]
print("Wi-Fi steps:", span, "overlap:", overlap, "turns taken by:", turns)
if sys.argv[2] == "one-adapter":
    assert not overlap, "the two ports used the one adapter at once"
    assert sorted(turns) == ["COM52", "COM53"]
    # The serial steps overlap: the second port identified its board before the first one's upload.
    first_upload = min(i for i, e in enumerate(events) if e["event"] == "phase" and e["phase"] == "upload")
    assert sum(1 for e in events[:first_upload] if e["event"] == "board") == 2
else:
    assert overlap and not turns, "the ports waited for each other although each has its adapter"
PY
if [[ $mode == two-adapters ]]; then
  # Each port joined through its own device.
  grep "AddAndActivateConnection" "$work/nm-calls.log" | grep -q mock_wlan0
  grep "AddAndActivateConnection" "$work/nm-calls.log" | grep -q mock_wlan1
fi
