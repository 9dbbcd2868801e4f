#!/usr/bin/env bash
# The front end: builds web/dist (which the native build embeds) and runs the page's unit tests.
set -euo pipefail
cd "$QUILLARY_ROOT"
bash scripts/build-web.sh
cd web
npx --no-install vitest run
