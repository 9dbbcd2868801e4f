#!/usr/bin/env bash
# The native build and its unit tests.
set -euo pipefail
cd "$QUILLARY_ROOT"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600
