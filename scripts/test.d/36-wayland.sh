#!/usr/bin/env bash
# A Wayland session: the global hotkeys through the desktop portal (a stand-in portal on a
# private session bus), first into quillary-host, then into the real app running natively on a
# headless weston with no X11 display at all, whose page hears them.
set -euo pipefail
cd "$QUILLARY_ROOT"
tag=wayland
source scripts/test.d/lib/session.bash

build_host_and_hotkey_tests
need_app

# The stand-in needs Python with GLib's introspection; a Python of one's own ahead in PATH may
# lack it, Debian's own has it.
python=python3
python3 -c 'import gi' 2>/dev/null || python=/usr/bin/python3
export QUILLARY_PYTHON_GI="$python"

echo "[wayland] the host against the stand-in portal"
status=0
build/tests/test_hotkeys --gtest_filter='Portal*' || status=1

socket="wayland-quillary"
start_weston "$socket" "$(step_screen)"
start_private_bus
"$python" tests/hotkeys/portal_standin.py >"$work/standin.out" 2>"$work/standin.log" &
session_pids+=($!)
await_start 300 "the stand-in portal did not start" "$work/standin.log" grep -qs ready "$work/standin.out"

echo "[wayland] the app on weston"
(
  unset DISPLAY XDG_SESSION_TYPE
  export WAYLAND_DISPLAY="$socket" NO_AT_BRIDGE=1
  run_journeys
) || status=1
exit $status
