#!/usr/bin/env bash
# Global hotkeys on a real X server: Xvfb, keys typed by xdotool from outside, first into
# quillary-host holding the grabs (the native step ran the same test program without a display,
# where these cases skip themselves), then into the real app, whose page hears them.
set -euo pipefail
cd "$QUILLARY_ROOT"

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$JOBS" --target quillary-host test_hotkeys

if [ ! -x build/quillary ]; then
  echo "[hotkeys] build/quillary is missing: the native step builds it" >&2
  exit 1
fi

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
  echo "[hotkeys] Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$work/display")"
# X11 grabs are the hotkeys of an X11 session; a Wayland one would take the desktop portal.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# A skipped case here would mean the display was not found: that is a failure in this step.
out="$work/test.log"
status=0
HOME="$work" build/tests/test_hotkeys --gtest_filter='X11Hotkeys.*' 2>&1 | tee "$out" || status=1
if grep -q '^\[  SKIPPED \]' "$out"; then
  echo "[hotkeys] cases were skipped although a display was running" >&2
  status=1
fi

echo "[hotkeys] the app's page"
(cd e2e && XDG_RUNTIME_DIR="$work" NO_AT_BRIDGE=1 node --test --test-concurrency=1 journeys/03-hotkeys.test.js) || status=1
exit $status
