#!/usr/bin/env bash
# Builds the app (installing what it needs first) and starts it. Only the app's own target is
# built: the tests, the benchmarks and the speech program are the test command's business
# (scripts/test.sh), so a first launch does not wait for them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-web.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quillary
exec build/quillary "$@"
