#!/usr/bin/env bash
# The line mode as a line controller reads it: --json --station against the
# simulator on a pseudo-terminal, standard output and standard error pipes.
#   json_journey.sh TOOL SIM UPLOADER [CASE]
# Standard output holds nothing but JSON objects, one a line, ending with the
# result and its exit code; standard error holds the Japanese log without a
# carriage return and without Qt's own complaints; the record names the
# station, the image's SHA-256 and the serial number the "scanner" typed.
# CASE no-serial (no-serial-loop: with --loop): the input ends before any
# serial number: exit 7 (5), the board is not spoken to, and its run has its
# result event (then the loop's end) and its record line with the cause.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=${4:-written}
work=$(mktemp -d)
simpid=
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
printf '[Option]\nSerialPattern=SN[0-9]{6}\n' >"$work/KestrelFlash/KestrelFlashV103.ini"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
# A radio's pace, so the upload lasts long enough for several progress events.
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" --upload-rate=800 >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

# The scanner types a malformed label first, then the board's own.
labels='SN12\nSN000042\n' extra=()
case $case in
  no-serial) labels= ;;
  no-serial-loop) labels= extra=(--loop) ;;
esac
set +e
printf "$labels" |
  timeout 120 env -u XDG_RUNTIME_DIR "$work/KestrelFlashV103" --headless --json --station line-7 --serial-prompt \
    --yes --port COM7 --uploader "$uploader" "${extra[@]}" >"$work/events.jsonl" 2>"$work/log.txt"
code=$?
set -e
cat "$work/log.txt"
cat "$work/events.jsonl"
echo "exit code: $code"
record=$(tr -d '\r' <"$work/KestrelFlash/records.csv" | tail -n 1)
echo "$record"
if [[ $case == no-serial* ]]; then
  [[ $code -eq $([[ $case == no-serial ]] && echo 7 || echo 5) ]]
  cause="シリアル番号が読み取られる前に入力が終わりました。I/Fボードには何もしていません。"
  grep -qxF "原因: $cause" "$work/log.txt"
  if grep -q "^RX:" "$work/sim.log"; then echo "the board was spoken to"; exit 1; fi
  [[ $(cut -d, -f3,8-10,12 <<<"$record") == "COM7,7,シリアル番号なし,$cause,line-7" ]]
  python3 - "$work/events.jsonl" "$case" "$cause" <<'PY'
import json, sys
# What the run waited for and asked is told first; then the result (and the loop's end).
events = [e for e in map(json.loads, open(sys.argv[1], encoding="utf-8").read().splitlines())
          if e["event"] in ("result", "end")]
result = events[0]
assert result["event"] == "result" and result["port"] == "COM7", events
assert result["code"] == 7 and result["ok"] is False and result["cause"] == sys.argv[3], result
assert result["serial"] is None and result["model"] is None and result["station"] == "line-7", result
if sys.argv[2] == "no-serial":
    assert len(events) == 1, events
else:
    end = {"event": "end", "code": 5, "boards": 1, "ok": 0, "ng": 1, "byCode": {"7": 1}, "port": "COM7"}
    assert len(events) == 2 and end.items() <= events[1].items(), events
PY
  exit 0
fi
[[ $code -eq 0 ]]

if grep -q $'\r' "$work/log.txt"; then echo "a carriage return on standard error"; exit 1; fi
if grep -qE "XDG_RUNTIME_DIR|raise\(\)|QStandardPaths|^qt\." "$work/log.txt"; then echo "Qt's complaints on standard error"; exit 1; fi
grep -qxF "OK:ファームウェア書き込みが正常に完了しました。" "$work/log.txt"
grep -qxF "シリアル番号の形式が違います: SN12" "$work/log.txt"
uploads=$(grep -c "Uploading:" "$work/log.txt")
echo "progress lines on standard error: $uploads"
[[ $uploads -ge 2 && $uploads -le 11 ]]

sha=$(tr -d '\r' <"$work/KestrelFlash/records.csv" | tail -n 1 | cut -d, -f14)
run_id=$(tr -d '\r' <"$work/KestrelFlash/records.csv" | tail -n 1 | cut -d, -f15)
python3 - "$work/events.jsonl" "$sha" "$run_id" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "standard output does not end with a line end"
events = [json.loads(line) for line in lines[:-1]]  # every line is one JSON object
assert all(isinstance(e, dict) and e.get("port") == "COM7" for e in events)
kinds = [e["event"] for e in events]
assert kinds[-1] == "result", kinds
result = events[-1]
assert result["code"] == 0 and result["ok"] is True, result
assert result["station"] == "line-7" and result["serial"] == "SN000042", result
assert result["romBefore"] == "1040DLK00" and result["romAfter"] == "1050DLK00" and result["firmware"] == "1050DLK00"
assert result["cause"] is None and result["seconds"] > 0
assert [e["for"] for e in events if e["event"] == "waiting"] == ["serial"], events
assert result["imageSha256"] == sys.argv[2] and len(sys.argv[2]) == 64, (result, sys.argv[2])
# The record's state; every event of the board's run carries its id, the one
# its record line ends with, and every event its time.
assert result["recorded"] is True and result["kept"] == 0 and result["server"] is None, result
assert all(e.get("time") for e in events), events
assert len({e.get("runId") for e in events}) == 1 and result["runId"] == sys.argv[3], (result, sys.argv[3])
questions = [e for e in events if e["event"] == "question"]
assert [q["answer"] for q in questions][:2] == ["SN12", "SN000042"], questions
assert any(q["answer"] == "yes" for q in questions), "the access-point prompt is missing"
board = [e for e in events if e["event"] == "board"]
assert len(board) == 1 and board[0]["model"] == "XB-RM31 rev.B" and board[0]["targetId"] == "0x31A7", board
phases = [e["phase"] for e in events if e["event"] == "phase"]
assert phases == ["identify", "access-point", "update-mode", "join", "connection", "upload", "report", "verify",
                  "restore", "close"], phases
percents = [e["percent"] for e in events if e["event"] == "progress"]
assert len(percents) >= 2 and percents == sorted(percents) and percents[-1] == 100, percents
print(f"{len(events)} events, {len(percents)} progress events: {percents}")
PY
[[ $(cut -d, -f12 <<<"$record") == line-7 ]]
[[ $(cut -d, -f13 <<<"$record") == SN000042 ]]
