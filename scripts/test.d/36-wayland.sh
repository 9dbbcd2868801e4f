#!/usr/bin/env bash
# A Wayland session: the global hotkeys through the desktop portal (a stand-in portal on a
# private session bus), first into quillary-host, then into the real app running natively on a
# headless weston with no X11 display at all, whose page hears them.
set -euo pipefail
cd "$QUILLARY_ROOT"

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$JOBS" --target quillary-host test_hotkeys

if [ ! -x build/quillary ]; then
  echo "[wayland] build/quillary is missing: the native step builds it" >&2
  exit 1
fi

# The stand-in needs Python with GLib's introspection; a Python of one's own ahead in PATH may
# lack it, Debian's own has it.
python=python3
python3 -c 'import gi' 2>/dev/null || python=/usr/bin/python3
export QUILLARY_PYTHON_GI="$python"

echo "[wayland] the host against the stand-in portal"
status=0
build/tests/test_hotkeys --gtest_filter='Portal*' || status=1

work="$(mktemp -d)"
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work"
socket="wayland-quillary"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1400 --height=900 \
  >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/$socket" ] && break; sleep 0.1; done
if [ ! -S "$work/$socket" ]; then
  echo "[wayland] weston did not start" >&2
  cat "$work/weston.log" >&2
  exit 1
fi

# A bus of our own that starts no services, so no portal of the machine's answers instead.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus-address" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/bus-address" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus-address")"
export DBUS_SESSION_BUS_ADDRESS
"$python" tests/hotkeys/portal_standin.py >"$work/standin.out" 2>"$work/standin.log" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/standin.out" 2>/dev/null && break; sleep 0.1; done
if ! grep -q ready "$work/standin.out"; then
  echo "[wayland] the stand-in portal did not start" >&2
  cat "$work/standin.log" >&2
  exit 1
fi

echo "[wayland] the app on weston"
(
  unset DISPLAY XDG_SESSION_TYPE
  export WAYLAND_DISPLAY="$socket" NO_AT_BRIDGE=1
  cd e2e && node --test --test-concurrency=1 journeys/08-wayland.test.js
) || status=1
exit $status
