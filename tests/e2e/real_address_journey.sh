#!/usr/bin/env bash
# A board at a real (private) address, as a technician meets it: the
# simulator at 192.168.4.1 on a pseudo-terminal, the tool headless, the
# uploader kf-espota, all inside a network namespace made here, whose only
# interface is its own lo (192.168.4.1/32 for the board, 192.168.4.2/24 for
# the PC): nothing can leave it.
#   real_address_journey.sh TOOL SIM UPLOADER CASE
# CASE:
#   given      --uploader kf-espota: exit 0, the board at the carried version
#   bundled    no --uploader and no settings, kf-espota beside the executable:
#              the same, and the log says the bundled uploader is used
#   refused    the board refuses the upload password: exit 3 at once (the
#              uploader's own end), the cause named, and no address line (the
#              PC is in the board's network)
# Every case first shows that the simulator takes 192.168.4.1 only while lo is
# the only interface. Exit 77 (skipped) where no namespace can be made.
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4
board_ip=192.168.4.1

if [[ ${KF_IN_OWN_NAMESPACE:-} != 1 ]]; then
  if ! unshare -n true 2>/dev/null; then
    echo "skipped: this machine cannot make a network namespace (unshare -n)"
    exit 77
  fi
  exec env KF_IN_OWN_NAMESPACE=1 unshare -n "$0" "$@"
fi

ip link set lo up
ip addr add "$board_ip/32" dev lo
ip addr add 192.168.4.2/24 dev lo

work=$(mktemp -d)
simpid=
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT

# A second interface (a bridge with nothing on it) and the simulator refuses
# the address, as on the host's network.
ip link add kfbr0 type bridge
if timeout 10 "$sim" --ip="$board_ip" >"$work/refused.log" 2>&1; then
  echo "kestrel-sim took $board_ip beside a second interface"; exit 1
fi
grep -q "bad value for ip" "$work/refused.log"
ip link delete kfbr0

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
sim_options=()
args=(--headless --yes --port COM7)
expected=0
case $case in
  given) args+=(--uploader "$uploader") ;;
  bundled) cp "$uploader" "$work/kf-espota" ;;
  refused) args+=(--uploader "$uploader"); sim_options+=(--password=OTHER); expected=3 ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac

"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$board_ip" "${sim_options[@]}" >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

set +e
SECONDS=0
timeout 120 "$work/KestrelFlashV103" "${args[@]}" </dev/null >"$work/out.log" 2>&1
code=$?
took=$SECONDS
set -e
cat "$work/out.log"
echo "exit code: $code (expected $expected), ${took} s"
[[ $code -eq $expected ]]

grep -qx "IP  : $board_ip" "$work/out.log"
if grep -q "自動割付に失敗" "$work/out.log"; then
  echo "the address check blamed a PC that is in the board's network"; exit 1
fi
case $case in
  given | bundled)
    grep -qx "DLK-ROMVer : 1050DLK00" "$work/out.log"
    grep -qx "OK:ファームウェア書き込みが正常に完了しました。" "$work/out.log"
    grep -q "Sending invitation to $board_ip" "$work/out.log"
    ;;
  refused)
    grep -q "^原因: I/Fボードがアップロード用パスワードを受け付けませんでした。" "$work/out.log"
    (( took < 30 ))  # the uploader's end, not the 60 s upload window
    ;;
esac
if [[ $case == bundled ]]; then
  grep -qx "同梱のアップローダーを使います: $work/kf-espota" "$work/out.log"
  grep -q "^App_ESPOta=$work/kf-espota" "$work/KestrelFlash/KestrelFlashV103.ini"
else
  ! grep -q "同梱のアップローダー" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
fi
