#!/usr/bin/env bash
# Runs a command in the current X display with a window manager in it, as a
# user's desktop has one (frames, focus, placement): openbox where it is
# installed, none otherwise.
#   with_wm.sh COMMAND [ARGS...]
set -uo pipefail
wm=
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
fi
"$@"
code=$?
[[ -n $wm ]] && { kill $wm 2>/dev/null; wait $wm 2>/dev/null; }
exit $code
