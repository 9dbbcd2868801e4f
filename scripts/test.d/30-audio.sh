#!/usr/bin/env bash
# Real capture: a headless PulseAudio with a speaker sink and a virtual microphone, speech
# played into the speakers and a tone into the microphone, both found in the WAV that
# stop_capture returns through quillary-host.
set -euo pipefail
cd "$QUILLARY_ROOT"

source scripts/test.d/lib/build-settings.bash
configure_native_build_once
cmake --build build -j "$JOBS" --target quillary-host

# The server and its clients share a private runtime folder (and HOME, so that nothing is left
# in the real one).
runtime="$(mktemp -d /tmp/quillary-audio-XXXXXX)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export HOME="$runtime"
unset PULSE_SERVER

stop_server() {
  local pidfile="$runtime/pulse/pid"
  if [ -f "$pidfile" ]; then
    local pid
    pid="$(cat "$pidfile")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap stop_server EXIT

start_server() {
  pulseaudio --daemonize=yes -n --exit-idle-time=-1 --disallow-exit \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=spk rate=48000 channels=2" \
    --load="module-null-sink sink_name=micsink rate=48000 channels=1" \
    --load="module-remap-source master=micsink.monitor source_name=vmic" \
    --load=module-always-sink 2>"$runtime/pulseaudio.log" || return 1
  for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}

started=0
for attempt in 1 2 3; do
  if start_server; then started=1; break; fi
  echo "[audio] the sound server did not come up (attempt $attempt)"
  cat "$runtime/pulseaudio.log" || true
  stop_server
  mkdir -p "$runtime" && chmod 700 "$runtime"
  sleep 1
done
[ "$started" = 1 ] || { echo "[audio] no sound server"; exit 1; }

pactl set-default-sink spk
pactl set-default-source vmic
pactl info | grep -E '^Default (Sink|Source)'

work="$runtime/check"
for attempt in 1 2; do
  rm -rf "$work" && mkdir -p "$work"
  if python3 scripts/audio-capture-check.py build/quillary-host "$work"; then
    exit 0
  fi
  echo "[audio] capture check failed (attempt $attempt); host stderr:"
  cat "$work/host.stderr" || true
  sleep 2
done
exit 1
