#!/usr/bin/env bash
# Builds everything and runs every test: installs what it needs first (Debian packages, npm
# packages, the speech program), then runs the steps in scripts/test.d in order. Stops at the
# first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
export QUILLARY_ROOT="$PWD"
export JOBS="${JOBS:-$(nproc)}"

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
