#!/usr/bin/env bash
# The uploader's tree with real processes: the tool headless, the simulator on
# a pseudo-terminal, the tool's own uploader behind a wrapper script.
#   uploader_tree.sh TOOL SIM UPLOADER CASE
# CASE:
#   killed-tool       the tool is killed (SIGKILL) during the upload: the
#                     uploader and the child it started end at once, and the
#                     board never gets the rest of the image
#   detached-daemon   the uploader leaves a daemon behind (forked twice, its
#                     own session, a cleaned environment) and succeeds: the
#                     daemon ends with the run
#   prints-arguments  the uploader prints its arguments and the access-point
#                     password: neither password reaches the log
set -euo pipefail
tool=$1 sim=$2 uploader=$3 case=$4
work=$(mktemp -d)
simpid= toolpid=
trap 'kill $toolpid $simpid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$tool" "$work/KestrelFlashV103"
mkdir -p "$work/KestrelFlash"
ip="127.$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 1 )).1"
sim_options=()
# Slow enough that the upload is still under way when the tool is killed.
[[ $case == killed-tool ]] && sim_options=(--upload-rate=4)
"$sim" --settings="$work/KestrelFlash" --com=7 --ip="$ip" "${sim_options[@]}" >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do grep -q registered "$work/sim.log" && break; sleep 0.1; done
grep -q registered "$work/sim.log"

# Waits (bounded, 10 s) until the process whose id FILE holds has ended.
ended() {
  local pid
  pid=$(cat "$1")
  for _ in $(seq 200); do
    [[ $(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo gone) =~ ^(gone|Z)$ ]] && return 0
    sleep 0.05
  done
  echo "still running: $pid ($1)" >&2
  return 1
}

up="$work/espota"
case $case in
  killed-tool)
    # The uploader keeps its own process id across the exec.
    cat >"$up" <<SCRIPT
#!/bin/sh
sleep 300 &
echo \$! > "$work/child.pid"
echo \$\$ > "$work/uploader.pid"
exec "$uploader" "\$@"
SCRIPT
    ;;
  detached-daemon)
    cat >"$up" <<SCRIPT
#!/bin/sh
(env -i /bin/sh -c '(/usr/bin/setsid /bin/sh -c "echo \\\$\\\$ > $work/daemon.pid; exec sleep 300" &)')
while [ ! -s "$work/daemon.pid" ]; do sleep 0.01; done
exec "$uploader" "\$@"
SCRIPT
    ;;
  prints-arguments)
    cat >"$up" <<SCRIPT
#!/bin/sh
echo "given: \$*"
echo "access point: PelicanBox"
exec "$uploader" "\$@"
SCRIPT
    ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
chmod +x "$up"

if [[ $case == killed-tool ]]; then
  "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$up" >"$work/out.log" 2>&1 &
  toolpid=$!
  # Killed once the upload is under way: the uploader has drawn its bar.
  for _ in $(seq 1200); do grep -q "Uploading" "$work/out.log" && break; sleep 0.05; done
  grep -q "Uploading" "$work/out.log"
  kill -KILL "$toolpid"
  wait "$toolpid" 2>/dev/null || true
  toolpid=
  killed=$(date +%s.%N)
  ended "$work/uploader.pid"
  ended "$work/child.pid"
  echo "uploader and its child gone $(awk -v a="$killed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s after the tool was killed"
  cat "$work/out.log"
  ! grep -q "upload written" "$work/sim.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
  exit 0
fi

set +e
timeout 120 "$work/KestrelFlashV103" --headless --yes --port COM7 --uploader "$up" >"$work/out.log" 2>&1
code=$?
set -e
cat "$work/out.log"
echo "exit code: $code (expected 0)"
[[ $code -eq 0 ]]
case $case in
  detached-daemon)
    ended "$work/daemon.pid"
    ;;
  prints-arguments)
    grep -q "^given: .*--auth=\*\*\*" "$work/out.log"
    grep -qx "access point: \*\*\*" "$work/out.log"
    ! grep -q "KW5ZRN4072\|PelicanBox" "$work/out.log" || { echo "unexpected match, line $LINENO" >&2; exit 1; }
    ;;
esac
