#!/usr/bin/env bash
# The window benchmark at 10k and 50k notes: generates each notebook once (build/bench-window),
# starts Xvfb and runs window_bench.mjs on the app in build/. Not part of the test command.
#   bash bench/window/run.sh [NOTES...]     (default: 10000 50000)
set -euo pipefail
cd "$(dirname "$0")/../.."
export QUILLARY_ROOT="$PWD"
tag=bench-window
source scripts/test.d/lib/session.bash
need_app
[ -x build/bench/bench_window ] || cmake --build build -j "${JOBS:-3}" --target bench_window
start_xvfb 1400x900x24
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1

uptime
for notes in "${@:-10000 50000}"; do
  for n in $notes; do
    home="$PWD/build/bench-window/home-$n"
    if [ ! -f "$home/.word" ]; then
      rm -rf "$home"
      mkdir -p "$home"
      build/bench/bench_window "$home" "$n" 300 >"$home/.word"
    fi
    node bench/window/window_bench.mjs "$home" "$n" "$(cat "$home/.word")"
    uptime
  done
done
