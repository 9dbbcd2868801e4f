#!/usr/bin/env bash
# The notebook, account, panel and call journeys on the real app: Xvfb, and the e2e harness
# starting build/quillary under WebKitWebDriver with a fresh HOME for each journey. Screenshots
# are kept in build/e2e-screenshots.
set -euo pipefail
cd "$QUILLARY_ROOT"
if [ ! -x build/quillary ]; then
  echo "[journeys] build/quillary is missing; the native step builds it" >&2
  exit 1
fi
shots="$PWD/build/e2e-screenshots"
mkdir -p "$shots"
work="$(mktemp -d)"
chmod 700 "$work"
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "[journeys] Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1
export E2E_SHOTS="$shots"

cd e2e
node --test --test-concurrency=1 \
  journeys/notes.test.mjs journeys/accounts.test.mjs journeys/panels.test.mjs journeys/05-call.test.js
