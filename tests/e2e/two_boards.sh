# Sourced by the scripts that write two boards at once (ports_journey.sh,
# bench/ports_bench.sh): a work folder with a copy of the tool, cleaned up
# with every process started here, two simulated boards on COM52 and COM53,
# and a stand-in NetworkManager with Wi-Fi devices.
#   needs: $tool $sim; gives: $work, pids, simpid[52], simpid[53]
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()
declare -A simpid
cleanup() {
  for pid in "${pids[@]}" "${simpid[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
net="127.$(( $$ % 250 + 1 )).$(( RANDOM % 200 + 1 ))"
sim_extra=()  # more options for every simulator (--log: its frames, for the mode it was given)

# plug_boards UPLOAD_KB_S JOIN_MS: two fresh boards (any earlier two go),
# each on a loopback address of its own. One after the other: both register
# in the one COM table.
plug_boards() {
  local com
  for com in "${!simpid[@]}"; do kill "${simpid[$com]}" 2>/dev/null || true; wait "${simpid[$com]}" 2>/dev/null || true; done
  for com in 52 53; do
    "$sim" --settings="$work/KestrelFlash" --com=$com --ip="$net.$com" --upload-rate="$1" --join-delay="$2" "${sim_extra[@]}" \
      >"$work/sim$com.log" 2>&1 &
    simpid[$com]=$!
    for _ in $(seq 100); do grep -q registered "$work/sim$com.log" && break; sleep 0.05; done
    grep -q registered "$work/sim$com.log"
  done
}

# stand_in_nm DEVICES: NetworkManager (python3-dbusmock, Debian's python3)
# with that many Wi-Fi devices on a bus of this script's own; its calls are
# logged in $work/nm-calls.log.
stand_in_nm() {
  dbus-daemon --session --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
  pids+=("$!")
  for _ in $(seq 100); do [[ -s "$work/bus.address" ]] && break; sleep 0.05; done
  DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/bus.address")
  export DBUS_SYSTEM_BUS_ADDRESS
  [[ $DBUS_SYSTEM_BUS_ADDRESS == unix:* ]]
  /usr/bin/python3 -m dbusmock --template networkmanager -l "$work/nm-calls.log" >"$work/nm.log" 2>&1 &
  pids+=("$!")
  /usr/bin/python3 "$e2e_dir/nm_mock.py" setup XB-RM31-OTA "$1"
}
