#!/usr/bin/env bash
# The speech-to-text program the native tests run (built once per machine, then cached).
set -euo pipefail
cd "$QUILLARY_ROOT"
bash scripts/build-whisper.sh
