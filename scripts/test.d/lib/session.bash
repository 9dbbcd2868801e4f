# The set-up the steps that run the host or the app under a display of their own share: a
# private work folder, Xvfb, a headless weston, a session bus that starts no services. Sourced by
# a step after it set `tag` (its name in messages, e.g. "hotkeys"). Everything started here ends,
# and the work folder is removed, when the step exits; a part that does not start ends the step.

source "$(dirname "${BASH_SOURCE[0]}")/build-settings.bash"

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
  configure_native_build_once
  cmake --build build -j "$JOBS" --target quillary-host test_hotkeys
}

need_app() {
  if [ ! -x build/quillary ]; then
    echo "[$tag] build/quillary is missing: the native step builds it" >&2
    exit 1
  fi
}

# The journeys are listed once, in e2e/journeys.txt: which step runs each and on what screen.
journey_list="e2e/journeys.txt"

# Checks the list against e2e/journeys: every journey file listed exactly once, every listed
# one present, one screen per step. Prints what is wrong and ends the step.
check_journey_list() {
  local problems
  problems="$(
    {
      awk '!/^[[:space:]]*(#|$)/ { print "listed", $1, $2, $3 }' "$journey_list"
      for f in e2e/journeys/*.test.js e2e/journeys/*.test.mjs; do [ -e "$f" ] && echo "file - - ${f##*/}"; done
    } | awk '
      $1 == "listed" { n[$4]++; if (($2 in screen) && screen[$2] != $3) bad[$2] = 1; screen[$2] = $3 }
      $1 == "file" { present[$4] = 1 }
      END {
        for (j in n) if (n[j] > 1) print j " is listed " n[j] " times"
        for (j in n) if (!(j in present)) print j " is listed but not in e2e/journeys"
        for (j in present) if (!(j in n)) print j " is in no step"
        for (s in bad) print "step " s " names more than one screen"
      }'
  )"
  if [ -n "$problems" ]; then
    echo "[$tag] $journey_list: $problems" >&2
    exit 1
  fi
}

# The journeys of this step, in order (paths under e2e/).
step_journeys() {
  awk -v step="$tag" '!/^[[:space:]]*(#|$)/ && $1 == step { print "journeys/" $3 }' "$journey_list"
}

# This step's screen, WxH.
step_screen() {
  awk -v step="$tag" '!/^[[:space:]]*(#|$)/ && $1 == step { print $2; exit }' "$journey_list"
}

# The longest a journey may take: eight times the longest one's on a quiet 8-core machine.
journey_timeout_ms=$((20 * 60 * 1000))

# Runs this step's journeys with node's test runner, one at a time.
run_journeys() {
  check_journey_list
  local files
  mapfile -t files < <(step_journeys)
  if [ ${#files[@]} -eq 0 ]; then
    echo "[$tag] $journey_list lists no journey for this step" >&2
    exit 1
  fi
  # A journey that hangs fails on its own after its time, and the runner ends once every
  # journey has, whatever a journey left open.
  if ! (cd e2e && node --test --test-concurrency=1 --test-timeout="$journey_timeout_ms" --test-force-exit "${files[@]}"); then
    # What the apps of the last journeys printed, newest last: a crash or a reload says why.
    local log
    for log in $(ls -tr "${E2E_SHOTS:-e2e/artifacts}"/app-*.log 2>/dev/null | tail -n 2); do
      echo "[$tag] the end of ${log#"$QUILLARY_ROOT"/}:" >&2
      tail -n 40 "$log" >&2
    done
    return 1
  fi
}

# An X server on the first free display, of the given screen size; exports DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  session_pids+=($!)
  await_start 300 "Xvfb did not start" "$work/xvfb.log" test -s "$work/display"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# A headless Wayland compositor with its socket `$1` in the work folder, which becomes the
# session's XDG_RUNTIME_DIR, and an output of the screen size `$2` (WxH).
start_weston() {
  export XDG_RUNTIME_DIR="$work"
  weston --backend=headless-backend.so --socket="$1" --idle-time=0 --width="${2%x*}" --height="${2#*x}" \
    >"$work/weston.log" 2>&1 &
  session_pids+=($!)
  await_start 300 "weston did not start" "$work/weston.log" test -S "$work/$1"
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
  await_start 300 "the session bus did not start" "" test -s "$work/bus-address"
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus-address")"
  export DBUS_SESSION_BUS_ADDRESS
}
