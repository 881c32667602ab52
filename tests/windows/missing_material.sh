#!/usr/bin/env bash
# tools/kf-windows without the Windows material: a developer's run says so in
# one line and succeeds; a CI run (CI=true) fails. Each row: what the
# material folder holds, CI, the exit code expected, the line expected.
#   missing_material.sh KF_WINDOWS
set -euo pipefail
kf_windows=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/recipe-only"
touch "$work/recipe-only/build-qt.sh"
rows=(
  "none|-|0|windows: skipped (no Windows material at $work/none;"
  "none|true|1|windows: failed (no Windows material at $work/none;"
  "none|false|0|windows: skipped (no Windows material at $work/none;"
  "recipe-only|-|0|windows: skipped (no qtserialport-6.4.2.tar.xz in $work/recipe-only)"
  "recipe-only|true|1|windows: failed (no qtserialport-6.4.2.tar.xz in $work/recipe-only)"
)
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r folder ci expected line <<<"$row"
  ci_env=(-u CI)
  [[ $ci == - ]] || ci_env=(CI="$ci")
  code=0
  env "${ci_env[@]}" KF_WINDOWS_MATERIAL="$work/$folder" "$kf_windows" >"$work/out.txt" 2>&1 || code=$?
  echo "material $folder, CI $ci: exit $code (expected $expected): $(cat "$work/out.txt")"
  if [[ $code -ne $expected || $(wc -l <"$work/out.txt") -ne 1 ]] || ! grep -qF "$line" "$work/out.txt"; then
    echo "  expected one line starting: $line" >&2
    failed=1
  fi
done
exit $failed
