# The set-up the steps that run the host or the app under a display of their own share: a
# private work folder, Xvfb, a headless weston, a session bus that starts no services. Sourced by
# a step after it set `tag` (its name in messages, e.g. "hotkeys"). Everything started here ends,
# and the work folder is removed, when the step exits; a part that does not start ends the step.

work="$(mktemp -d)"
chmod 700 "$work"
session_pids=()
end_session() {
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap end_session EXIT

# Waits up to `tenths` tenths of a second for the command after `log` to succeed; else prints
# "[tag] what" and the log, and ends the step.
await_start() {
  local tenths=$1 what=$2 log=$3
  shift 3
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@" && return 0
  echo "[$tag] $what" >&2
  [ -n "$log" ] && cat "$log" >&2
  exit 1
}

# Builds quillary-host and the hotkey tests; the app itself comes from the native step.
build_host_and_hotkey_tests() {
  if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build -j "$JOBS" --target quillary-host test_hotkeys
}

need_app() {
  if [ ! -x build/quillary ]; then
    echo "[$tag] build/quillary is missing: the native step builds it" >&2
    exit 1
  fi
}

# An X server on the first free display, of the given screen size; exports DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  session_pids+=($!)
  await_start 50 "Xvfb did not start" "$work/xvfb.log" test -s "$work/display"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# A headless Wayland compositor with its socket `$1` in the work folder, which becomes the
# session's XDG_RUNTIME_DIR.
start_weston() {
  export XDG_RUNTIME_DIR="$work"
  weston --backend=headless-backend.so --socket="$1" --idle-time=0 --width=1400 --height=900 \
    >"$work/weston.log" 2>&1 &
  session_pids+=($!)
  await_start 100 "weston did not start" "$work/weston.log" test -S "$work/$1"
}

# A session bus of our own that starts no services, so nothing of the machine's answers in
# place of what the step starts on it; exports DBUS_SESSION_BUS_ADDRESS.
start_private_bus() {
  cat >"$work/bus.conf" <<CONF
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
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus-address" 2>/dev/null &
  session_pids+=($!)
  for _ in $(seq 50); do [ -s "$work/bus-address" ] && break; sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus-address")"
  export DBUS_SESSION_BUS_ADDRESS
}
