#!/usr/bin/env bash
# The native build and its unit tests, with the settings of a build from scratch
# (lib/build-settings.bash).
set -euo pipefail
cd "$QUILLARY_ROOT"
source scripts/test.d/lib/build-settings.bash
cmake -S . -B build -G Ninja "${NATIVE_BUILD[@]}" >/dev/null
cmake --build build -j "$JOBS"
run_build_tests build 600
