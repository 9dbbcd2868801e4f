#!/usr/bin/env bash
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$QUILLARY_ROOT"
source scripts/test.d/lib/build-settings.bash
cmake -S . -B build-asan -G Ninja "${SANITIZER_BUILD[@]}" -DQUILLARY_SANITIZE=ON \
  -DQUILLARY_BUILD_APP=OFF -DQUILLARY_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_build_tests build-asan 900
