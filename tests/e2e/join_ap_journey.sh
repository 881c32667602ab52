#!/usr/bin/env bash
# The headless journey with --join-ap against the simulator and a stand-in
# NetworkManager on a D-Bus bus of this test's own (DBUS_SYSTEM_BUS_ADDRESS
# points the tool there; the PC's real network configuration is never asked).
#   join_ap_journey.sh TOOL SIM UPLOADER joined|absent
# joined: the service joins the PC to the board's access point, the upload
#   runs without any prompt (no --yes), the earlier connection comes back.
# absent: the bus has no NetworkManager: the tool says so and asks the
#   technician as before (standard input at its end declines: exit 4).
# absent-yes: the same with --yes: nobody is there to join by hand, so the
#   board's run ends with the join's cause (exit 1) and no upload is tried.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 mode=$4
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3  # Debian's, which has python3-dbusmock
work=$(mktemp -d)
simpid="" buspid="" mockpid=""
cleanup() {
  for pid in $simpid $mockpid $buspid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
buspid=$!
for _ in $(seq 100); do [[ -s "$work/bus.address" ]] && break; sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/bus.address")
[[ $DBUS_SYSTEM_BUS_ADDRESS == unix:* ]]
ssid=XB-RM31-OTA
password=PelicanBox
if [[ $mode == joined ]]; then
  # The service logs every call with its arguments: the password may reach it, and only it.
  "$python" -m dbusmock --template networkmanager -l "$work/nm-calls.log" >"$work/nm.log" 2>&1 &
  mockpid=$!
  "$python" "$here/nm_mock.py" setup "$ssid"
fi

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" --join-delay=200 >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

yes=()
[[ $mode == absent-yes ]] && yes=(--yes)
set +e
start=$(date +%s.%N)
timeout 120 "$work/KestrelFlashV103" --headless --port COM7 --uploader "$uploader" --join-ap "${yes[@]}" </dev/null \
  >"$work/out.log" 2>&1
code=$?
ended=$(date +%s.%N)
set -e
cat "$work/out.log"
echo "exit code: $code, run took $(awk -v a="$start" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s"
# (The technician's prompt, where it comes, shows the password to the person
# who must type it; nothing else may.)
if grep -v "^Password  : $password\$" "$work/out.log" | grep -q "$password"; then
  echo "the access-point password reached the log"
  exit 1
fi
if [[ $mode == joined ]]; then
  [[ $code -eq 0 ]]
  grep -qxF "Wi-Fi: アクセスポイント「$ssid」に接続しました。" "$work/out.log"
  grep -qxF "Wi-Fi: 元の接続「HomeNet」に戻しました。" "$work/out.log"
  grep -qxF "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.log"
  # No question was put: the join replaced the prompt.
  if grep -q "パソコンを以下のWi-Fiアクセスポイント" "$work/out.log"; then
    echo "the prompt was shown although the join succeeded"
    exit 1
  fi
  grep -q "AddAndActivateConnection" "$work/nm-calls.log"
  grep -q "$password" "$work/nm-calls.log"
  "$python" "$here/nm_mock.py" state >"$work/nm.state"
  cat "$work/nm.state"
  # The earlier connection is active again and the board's profile is gone.
  grep -qx "active /org/freedesktop/NetworkManager/Settings/home" "$work/nm.state"
  [[ $(grep -c "^profile " "$work/nm.state") -eq 1 ]]
elif [[ $mode == absent ]]; then
  [[ $code -eq 4 ]]
  grep -qxF "Wi-Fi: 自動で接続できません（NetworkManagerがありません）。手動で接続してください。" "$work/out.log"
  grep -q "パソコンを以下のWi-Fiアクセスポイント" "$work/out.log"
else
  [[ $code -eq 1 ]]
  cause="原因: PCがI/Fボードのアクセスポイント「$ssid」に接続されませんでした。（NetworkManagerがありません）"
  grep -qxF "$cause" "$work/out.log"
  tail -n 1 "$work/KestrelFlash/records.csv" | grep -qF ",1,"
  tail -n 1 "$work/KestrelFlash/records.csv" | grep -qF "${cause#原因: }"
  # Neither the prompt nor the uploader: the board is given its mode back.
  if grep -qE "パソコンを以下のWi-Fiアクセスポイント|Uploading|Sending invitation" "$work/out.log"; then
    echo "the run went on without the access point"
    exit 1
  fi
  grep -q "^\[書き込み結果\] NG" "$work/out.log"
fi
[[ ! -e "$work/KestrelFlash/UOf.bin" ]]
grep -q "^fJoinAp=0" "$work/KestrelFlash/KestrelFlashV103.ini"  # the option is the run's, not a setting
