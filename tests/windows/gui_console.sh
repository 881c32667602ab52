#!/usr/bin/env bash
# The tool from the zip is a program for the windows (a double-click opens no
# console), yet what it prints when started from a command line reaches the
# pipe or the file it was given, under Wine as on Windows.
#   gui_console.sh WINE_ENV ZIP
set -euo pipefail
env_file=$(realpath "$1") zip=$(realpath "$2")
run="$(cd "$(dirname "$0")/../../tools/windows" && pwd)/wine-run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
exe=$work/KestrelFlash-win64/KestrelFlashV103.exe
subsystem=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '$1 == "Subsystem" { print $2 + 0 }')
echo "subsystem: $subsystem"
[[ $subsystem == 2 ]]

# The usage text through a pipe.
code=0
"$run" "$env_file" "$exe" --help 2>&1 </dev/null | tr -d '\r' >"$work/help.txt" || code=$?
cat "$work/help.txt"
grep -q -- "--headless" "$work/help.txt"
# The line mode's answer into a file: a port that is not there, exit 64.
code=0
"$run" "$env_file" "$exe" --headless --port COM99 </dev/null >"$work/out.txt" 2>"$work/err.txt" || code=$?
tr -d '\r' <"$work/err.txt"
echo "exit code: $code (expected 64)"
[[ $code -eq 64 ]]
grep -q "no such COM port: COM99" "$work/err.txt"
