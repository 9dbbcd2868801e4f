#!/usr/bin/env bash
# Builds everything and runs every test: installs what it needs first (Debian packages, npm
# packages, the speech program), then runs the steps in scripts/test.d in order. Stops at the
# first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
export QUILLARY_ROOT="$PWD"

# The processors the run may use: those it may run on, or fewer where a quota of processor time
# is set on it (a container's limit), which nproc does not see.
usable_processors() {
  local n quota="" period=""
  n="$(nproc)"
  if [ -r /sys/fs/cgroup/cpu.max ]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
    quota="$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)"
    period="$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)"
  fi
  if [[ "$quota" =~ ^[0-9]+$ && "$period" =~ ^[0-9]+$ ]] && [ "$quota" -gt 0 ] && [ "$period" -gt 0 ]; then
    local allowed=$(((quota + period - 1) / period))
    [ "$allowed" -lt "$n" ] && n="$allowed"
  fi
  echo "$n"
}
export JOBS="${JOBS:-$(usable_processors)}"
echo "=== $JOBS jobs at a time ($(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg))"

began=$SECONDS
bash scripts/install-deps.sh
echo "=== install-deps.sh took $((SECONDS - began)) s"

status=0
for step in scripts/test.d/*.sh; do
  echo "=== ${step##*/} (at $SECONDS s; load $(cut -d' ' -f1-3 /proc/loadavg))"
  began=$SECONDS
  if ! bash "$step"; then
    echo "=== ${step##*/} failed after $((SECONDS - began)) s"
    status=1
    break
  fi
  echo "=== ${step##*/} took $((SECONDS - began)) s"
done
echo "=== all steps: $SECONDS s"
exit $status
