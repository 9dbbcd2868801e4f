#!/usr/bin/env bash
# Global hotkeys on a real X server: Xvfb, keys typed by xdotool from outside, first into
# quillary-host holding the grabs (the native step ran the same test program without a display,
# where these cases skip themselves), then into the real app, whose page hears them.
set -euo pipefail
cd "$QUILLARY_ROOT"
tag=hotkeys
source scripts/test.d/lib/session.bash

build_host_and_hotkey_tests
need_app
start_xvfb "$(step_screen)x24"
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
XDG_RUNTIME_DIR="$work" NO_AT_BRIDGE=1 run_journeys || status=1
exit $status
