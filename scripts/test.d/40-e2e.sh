#!/usr/bin/env bash
# Journeys through the real app: Xvfb, WebKitWebDriver and node's test runner. Needs build/quillary
# from the native step. Each journey starts the app with a fresh HOME and keeps a screenshot in
# e2e/artifacts/.
set -euo pipefail
cd "$QUILLARY_ROOT"
if [ ! -x build/quillary ]; then
  echo "[e2e] build/quillary is missing: the native step builds it"
  exit 1
fi

(cd e2e && npm ci --no-audit --no-fund --loglevel=error)
[ -f e2e/fake-service/package.json ] && (cd e2e/fake-service && npm ci --no-audit --no-fund --loglevel=error)

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
runtime_dir="$(mktemp -d)"
chmod 700 "$runtime_dir"
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime_dir"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
if [ ! -e "/tmp/.X11-unix/X$display" ]; then
  echo "[e2e] Xvfb did not start on :$display"
  exit 1
fi

export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$runtime_dir"
export NO_AT_BRIDGE=1
cd e2e
# The notebook journeys need a driver per journey and run in their own step. 06 and 07 use real
# X input (xdotool) on the window rather than WebDriver's element calls.
node --test --test-concurrency=1 journeys/01-shell.test.js journeys/02-close.test.js journeys/06-real-input.test.js journeys/07-small-window.test.js
