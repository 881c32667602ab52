#!/usr/bin/env bash
# The whole journey with the public uploader instead of ours, when a copy is
# at hand: its path in KF_PUBLIC_ESPOTA (it is never bundled or fetched). Once
# against the usual board, once against firmware that stores the MD5 of the
# password (the uploader's second invitation). Exit 77 (skipped) without it.
# With "causes", its failures instead (public_uploader_causes.sh).
#   public_uploader.sh TOOL SIM [causes]
set -euo pipefail
tool=$1 sim=$2
uploader=${KF_PUBLIC_ESPOTA:-}
if [[ -z $uploader || ! -f $uploader ]]; then
  echo "skipped: KF_PUBLIC_ESPOTA does not name a copy of the public uploader (espota.py)"
  exit 77
fi
here=$(dirname "$0")
if [[ ${3:-} == causes ]]; then
  exec "$here/public_uploader_causes.sh" "$tool" "$sim" "$uploader"
fi
for options in "" "--password-hash=md5"; do
  TIMEFORMAT='time to the end: %R s, CPU time (tool, simulator, uploader): %U + %S s'
  # shellcheck disable=SC2086  # no options is no argument
  time "$here/line_journey.sh" "$tool" "$sim" "$uploader" 0 $options
done
