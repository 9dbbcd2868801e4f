#!/usr/bin/env bash
# The native build and its unit tests. The test command builds from scratch, so it compiles the
# sources in unity batches (lib/unity-build.bash): each batch parses the shared headers once.
set -euo pipefail
cd "$QUILLARY_ROOT"
source scripts/test.d/lib/unity-build.bash
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${UNITY_BUILD[@]}" >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600
