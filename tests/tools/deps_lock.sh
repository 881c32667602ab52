#!/usr/bin/env bash
# tools/kf deps while another job holds the package system's lock: it waits
# (bounded) instead of failing at once. apt-get and dpkg-query are stand-ins
# on PATH (every package missing; `update` refused for the lock the first
# LOCKED times); nothing is installed. Each row: LOCKED, the bound
# (KF_APT_LOCK_WAIT), the exit expected, update tries, installs.
#   deps_lock.sh KF
set -euo pipefail
kf=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB_LOG"
[[ " $* " == *" update "* ]] || exit 0
[[ $LOCKED == fail ]] && { echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2; exit 100; }
if (($(grep -c "update" "$STUB_LOG") <= LOCKED)); then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
echo "Reading package lists... Done"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
chmod +x "$work/bin"/*
rows=(
  "1|600|0|2|1"       # the lock is let go: the lists are read, then the install runs
  "99|0|100|1|0"      # the bound is reached: apt-get's failure, nothing installed
  "fail|600|100|1|0"  # another failure than the lock: no waiting for it
)
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r locked bound expected updates installs <<<"$row"
  : >"$work/log"
  code=0
  PATH="$work/bin:$PATH" STUB_LOG=$work/log LOCKED=$locked KF_APT_LOCK_WAIT=$bound \
    "$kf" deps >"$work/out.txt" 2>&1 || code=$?
  got_updates=$(grep -c "update" "$work/log" || true)
  got_installs=$(grep -c "install" "$work/log" || true)
  echo "locked $locked, bound $bound s: exit $code (expected $expected), update $got_updates (expected $updates)," \
    "install $got_installs (expected $installs)"
  if [[ $code -ne $expected || $got_updates -ne $updates || $got_installs -ne $installs ]]; then
    cat "$work/out.txt"
    failed=1
  fi
  # The install waits for dpkg's lock by itself, with the same bound.
  if ((got_installs)) && ! grep -q "DPkg::Lock::Timeout=$bound" "$work/log"; then
    echo "  the install does not wait for dpkg's lock: $(grep install "$work/log")"
    failed=1
  fi
done
exit $failed
