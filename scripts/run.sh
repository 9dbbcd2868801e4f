#!/usr/bin/env bash
# Builds the app (installing what it needs first) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
[ -x scripts/build-web.sh ] && bash scripts/build-web.sh
[ -x scripts/build-whisper.sh ] && bash scripts/build-whisper.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/quillary "$@"
