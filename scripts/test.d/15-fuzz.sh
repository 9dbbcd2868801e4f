#!/usr/bin/env bash
# The libFuzzer target of the JSON layer, built with clang. Fuzzing itself is a long run of its
# own (build-fuzz/fuzz/json_fuzz -max_total_time=600); here the target is only built and given a
# few thousand inputs, so a change that breaks it is seen at once.
set -euo pipefail
cd "$QUILLARY_ROOT"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLARY_BUILD_FUZZ=ON -DQUILLARY_BUILD_APP=OFF -DQUILLARY_BUILD_TESTS=OFF -DQUILLARY_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target json_fuzz
build-fuzz/fuzz/json_fuzz -runs=5000 -seed=1 2>&1 | tail -n 1
