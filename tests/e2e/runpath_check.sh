#!/usr/bin/env bash
# No program we build may carry an empty RUNPATH (or RPATH) entry: the loader
# reads one as the current folder and tries every library there first.
#   runpath_check.sh EXECUTABLE...
set -euo pipefail
bad=0
for exe in "$@"; do
  paths=$(readelf -d "$exe" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  while IFS= read -r p; do
    [[ -z $p && -z $paths ]] && continue
    if [[ -z $p || $p == :* || $p == *: || $p == *::* ]]; then
      echo "$exe: empty search path entry in [$p]"
      bad=1
    else
      echo "$exe: [$p]"
    fi
  done <<<"$paths"
  [[ -n $paths ]] || echo "$exe: no RUNPATH"
done
exit $bad
