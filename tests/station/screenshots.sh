#!/usr/bin/env bash
# Not a test: the station window's pictures for docs/screenshots, taken the
# way a person sees it (a virtual display with a window manager, the real
# executable, four simulated boards, the keyboard). Run it inside xvfb-run:
#   xvfb-run -a -s "-screen 0 1600x1100x24" tests/station/screenshots.sh \
#     build-test/app/KestrelFlashV103 build-test/sim/kestrel-sim build-test/sim/kf-espota docs/screenshots [SCALE]
# With SCALE 2 (QT_SCALE_FACTOR=2, give the display 2600x1900) it takes only station_scale2.png;
# with "prompt" instead, without --yes, only the access-point prompt of the first port (station_ap_prompt.png).
set -euo pipefail
tool=$1 sim=$2 uploader=$3 out=$(realpath "$4") scale=${5:-1}
yes=(--yes)
if [[ $scale == prompt ]]; then scale=1 yes=() prompt=1; fi
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
net="127.$(( $$ % 250 + 1 )).$(( RANDOM % 200 + 1 ))"
# COM54's board reports "BR": the mixed picture has an NG with its cause.
for com in 52 53 54 55; do
  extra=()
  [[ $com == 54 ]] && extra=(--report=br)
  "$sim" --settings="$work/KestrelFlash" --com=$com --ip="$net.$com" --upload-rate=150 --join-delay=500 \
    "${extra[@]}" >"$work/sim$com.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do grep -q registered "$work/sim$com.log" && break; sleep 0.05; done
done
openbox >/dev/null 2>&1 &
pids+=("$!")
QT_SCALE_FACTOR=$scale "$work/KestrelFlashV103" --station-window --ports COM52,COM53,COM54,COM55 "${yes[@]}" \
  --uploader "$uploader" --station line-7 </dev/null >"$work/out.log" 2>&1 &
pids+=("$!")
window=$(xdotool search --sync --name "ステーション画面" | head -1)
xdotool windowactivate --sync "$window"
xdotool windowsize "$window" 100% 100% 2>/dev/null || true
shot() { sleep 1; import -window root "$out/$1"; echo "$out/$1"; }
records() { [[ -e $work/KestrelFlash/records.csv ]] && tail -n +2 "$work/KestrelFlash/records.csv" | wc -l || echo 0; }
if [[ -n ${prompt:-} ]]; then
  xdotool key --window "$window" alt+s
  xdotool search --sync --name "OTA経由のアップデート開始" >/dev/null
  shot station_ap_prompt.png
  exit 0
fi
if [[ $scale != 1 ]]; then
  xdotool key --window "$window" alt+s
  for _ in $(seq 1200); do [[ $(records) -ge 4 ]] && break; sleep 0.1; done
  shot station_scale2.png
  exit 0
fi
shot station_idle.png
xdotool key --window "$window" alt+s  # 全て開始(&S), from the keyboard
for _ in $(seq 600); do [[ $(records) -ge 1 ]] && break; sleep 0.1; done
shot station_running.png
for _ in $(seq 1200); do [[ $(records) -ge 4 ]] && break; sleep 0.1; done
shot station_mixed.png
