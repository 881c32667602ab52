#!/usr/bin/env bash
# Two boards on two ports at once (--ports) against the same two boards one
# after the other, with the simulator at a radio's pace: min/median/max of
# the wall-clock time of each, and the ratio of the medians.
#   bench/ports_bench.sh TOOL SIM UPLOADER [ROUNDS] [UPLOAD_KB_S] [JOIN_MS]
# one adapter:      --ports COM52,COM53 (the Wi-Fi steps take turns)
#                   against --port COM52, then --port COM53.
# adapter per port: --ports COM52,COM53 --join-ap --wifi wlan0,wlan1 against a
#                   stand-in NetworkManager with two Wi-Fi devices, against the
#                   same two runs with --join-ap one after the other.
# Goals (docs/performance.md): one adapter <= 0.9, adapter per port <= 0.65.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 rounds=${4:-3} rate=${5:-400} join=${6:-1500}
source "$(dirname "$0")/../tests/e2e/two_boards.sh"
stand_in_nm 2

# Seconds the command took; it must write its board(s).
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" </dev/null >"$work/out.log" 2>&1 || { tail -n 20 "$work/out.log"; echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}
run=("$work/KestrelFlashV103" --headless --yes --uploader "$uploader")
sequential() { local t1 t2; t1=$(timed "${run[@]}" --port COM52 "$@"); t2=$(timed "${run[@]}" --port COM53 "$@");
               awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.2f\n", a + b }'; }
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

declare -A times
for _ in $(seq "$rounds"); do
  plug_boards "$rate" "$join"; times[seq1]+="$(sequential) "
  plug_boards "$rate" "$join"; times[par1]+="$(timed "${run[@]}" --ports COM52,COM53) "
  plug_boards "$rate" "$join"; times[seqN]+="$(sequential --join-ap) "
  plug_boards "$rate" "$join"; times[parN]+="$(timed "${run[@]}" --ports COM52,COM53 --join-ap --wifi wlan0,wlan1) "
done
echo "upload ${rate} KB/s, join ${join} ms, ${rounds} rounds; seconds min / median / max"
for mode in 1 N; do
  read -r smin smed smax <<<"$(tr ' ' '\n' <<<"${times[seq$mode]}" | grep . | stats)"
  read -r pmin pmed pmax <<<"$(tr ' ' '\n' <<<"${times[par$mode]}" | grep . | stats)"
  label=$([[ $mode == 1 ]] && echo "one adapter" || echo "adapter per port")
  goal=$([[ $mode == 1 ]] && echo 0.90 || echo 0.65)
  ratio=$(awk -v p="$pmed" -v s="$smed" 'BEGIN { printf "%.2f", p / s }')
  echo "$label: sequential $smin / $smed / $smax, --ports $pmin / $pmed / $pmax, ratio $ratio (goal <= $goal)"
done
