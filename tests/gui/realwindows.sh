# Sourced by the scripts that play the real executable in an X display
# against kestrel-sim: the work folder and its clean-up, bounded waits, and
# what the simulator's frame log and the display tell.
work=$(mktemp -d)
simpid= toolpid=
cleanup() {
  [[ -n $toolpid ]] && kill $toolpid 2>/dev/null
  [[ -n $simpid ]] && kill $simpid 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=xcb

# waitfor SECONDS COMMAND...: polls the condition every 0.1 s, up to a bound.
waitfor() {
  local n=$(( $1 * 10 )); shift
  for _ in $(seq $n); do "$@" && return 0; sleep 0.1; done
  return 1
}
# rx "N SUB": how many commands with that length byte and sub-command the board got.
rx() { grep -c "^RX: 02 00 45 $1" "$work/sim.log" || true; }
# window TITLE: the tool's visible window of that title (part of it), if any.
window() { xdotool search --all --onlyvisible --pid $toolpid --name "$1" 2>/dev/null | head -1; }
