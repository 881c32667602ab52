#!/usr/bin/env bash
# A production station of eight ports (--ports, one process per port and
# their uploaders) killed whole (SIGKILL of every process) at a random
# moment of its run, ROUNDS times; after each kill the next start on the
# same ports must bring every board back to the mode it had (0x0102).
# Eight simulated boards on pseudo-terminals, the station on one Wi-Fi turn.
#   station_kill.sh TOOL SIM UPLOADER ROUNDS [REPORT_FILE]
# KF_SEED fixes the random moments (the seed is printed either way).
# REPORT_FILE gets one line: rounds, where each kill fell, the time taken.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 rounds=$4 report=${5:-}
ports=(52 53 54 55 56 57 58 59)
work=$(mktemp -d)
declare -A simpid
station=
cleanup() {
  [[ -n $station ]] && kill_station
  for pid in "${simpid[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$tool" "$work/KestrelFlashV103"
settings="$work/KestrelFlash"
mkdir -p "$settings"
export XDG_STATE_HOME="$work/state"
printf '[Option]\nCONECT_WAIT_TIME=8000\nProg_WAIT_TIME=20000\nCHK_DLK_TIME=3000\n' >"$settings/KestrelFlashV103.ini"
seed=${KF_SEED:-$RANDOM}
RANDOM=$seed
echo "seed: $seed"

net="127.$(( $$ % 250 + 1 )).$(( RANDOM % 200 + 1 ))"
for com in "${ports[@]}"; do
  "$sim" --settings="$settings" --com=$com --ip="$net.$com" --upload-rate=4000 --join-delay=300 --restart-delay=300 \
    --log >"$work/sim$com.log" 2>&1 &
  simpid[$com]=$!
  for _ in $(seq 100); do grep -q registered "$work/sim$com.log" && break; sleep 0.05; done
  grep -q registered "$work/sim$com.log"
done
port_list=$(printf 'COM%s,' "${ports[@]}"); port_list=${port_list%,}

# The station in a session of its own: the port processes and the
# uploaders they start (each in a process group of its own) are the
# session's, the simulators are not.
start_station() {
  setsid "$work/KestrelFlashV103" --headless --ports "$port_list" --yes --uploader "$uploader" \
    </dev/null >"$work/$1.log" 2>&1 &
  station=$!
}
session_pids() { ps -e -o pid=,sid= | awk -v s="$station" '$2 == s { print $1 }'; }
kill_station() {
  local pids
  pids=$(session_pids)
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null || true
  wait "$station" 2>/dev/null || true
  for _ in $(seq 200); do [[ -z $(session_pids) ]] && break; sleep 0.05; done
  [[ -z $(session_pids) ]] || { echo "processes of the station outlived SIGKILL: $(session_pids)"; exit 1; }
  station=
}
# The last mode word each board acknowledged ("02 01"), or "none".
last_mode() { grep -o "RX: 02 00 45 03 01 .. .." "$work/sim$1.log" | tail -1 | cut -c20- || true; }
records_left() { find "$settings" "$XDG_STATE_HOME" -name 'KestrelFlashV103_mode_*.ini' 2>/dev/null || true; }

t_start=$(date +%s.%N)
moments=()
for round in $(seq "$rounds"); do
  # The moment: once the station has printed a random number of lines (a
  # whole run prints about 310: the probes, the turns, every upload).
  phase=$(( RANDOM % 305 + 1 ))
  start_station "killed$round"
  for _ in $(seq 1200); do
    (( $(wc -l <"$work/killed$round.log") >= phase )) && break
    kill -0 "$station" 2>/dev/null || break
    sleep 0.05
  done
  kill_station
  moments+=("$phase")
  left=$(records_left | wc -l)
  in_usb=0
  for com in "${ports[@]}"; do [[ $(last_mode "$com") == "00 00" ]] && in_usb=$(( in_usb + 1 )); done
  echo "round $round: killed after line $phase ($(sed -n "${phase}p" "$work/killed$round.log" | awk '{ print $1, $2 }'));" \
       "boards in USB mode: $in_usb; record files: $left"

  start_station "next$round"
  set +e
  timeout 150 tail --pid="$station" -f /dev/null
  wait "$station"
  code=$?
  set -e
  station=
  if [[ $code -ne 0 ]]; then cat "$work/next$round.log"; echo "round $round: the next start ended with $code"; exit 1; fi
  for com in "${ports[@]}"; do
    mode=$(last_mode "$com")
    if [[ $mode != "02 01" ]]; then
      cat "$work/killed$round.log" "$work/next$round.log" | grep -F "[COM$com]" | cut -c1-200
      echo "round $round: COM$com ended at mode word '$mode', not 02 01"
      exit 1
    fi
  done
  # A record stays only where the kill fell between its write and the
  # board's switch: the board, found in its own mode, may be another one,
  # so the record waits for its board. It can only hold the boards' mode.
  for file in $(records_left); do
    echo "round $round: record kept: $file: $(grep -h '^Mode=' "$file" | tr '\n' ' ')"
    if grep -h '^Mode=' "$file" | grep -qv '^Mode=0x0102$'; then echo "round $round: a record of another mode"; exit 1; fi
  done
done
total=$(awk -v a="$t_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
echo "rounds: $rounds, every board 0x0102 after each next start; killed after lines: ${moments[*]}; ${total} s"
if [[ -n $report ]]; then
  mkdir -p "$(dirname "$report")"
  printf 'rounds %s, seed %s, killed after lines %s, %s s\n' "$rounds" "$seed" "${moments[*]}" "$total" >"$report"
fi
