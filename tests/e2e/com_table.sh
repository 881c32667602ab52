#!/usr/bin/env bash
# Several processes number devices in one COM table at once (the ports of a
# station, simulated boards registering themselves): eight simulators take
# the lowest free number each, all started together. Every one gets a number
# of its own, and its line stays in the table.
#   com_table.sh SIM
set -euo pipefail
sim=$1
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
for i in $(seq 8); do
  "$sim" --settings="$work/KestrelFlash" >"$work/sim$i.log" 2>&1 &
  pids+=("$!")
done
for i in $(seq 8); do
  for _ in $(seq 200); do grep -q "registered" "$work/sim$i.log" && break; sleep 0.05; done
  grep -q "registered" "$work/sim$i.log" || { cat "$work/sim$i.log"; exit 1; }
done
cat "$work/KestrelFlash/comports.ini"
numbers=()
for i in $(seq 8); do
  n=$(sed -n 's/^kestrel-sim: registered as COM\([0-9]*\) .*/\1/p' "$work/sim$i.log")
  device=$(sed -n 's/^kestrel-sim: board on //p' "$work/sim$i.log")
  numbers+=("$n")
  tr -d '\r' <"$work/KestrelFlash/comports.ini" | grep -qxF "COM$n=$device" || { echo "COM$n=$device is not in the table"; exit 1; }
done
distinct=$(printf '%s\n' "${numbers[@]}" | sort -u | wc -l)
echo "numbers taken: ${numbers[*]}"
[[ $distinct -eq 8 ]]
