#!/usr/bin/env bash
# The notebook, account, panel and call journeys on the real app: Xvfb, and the e2e harness
# starting build/quillary under WebKitWebDriver with a fresh HOME for each journey. Screenshots
# are kept in build/e2e-screenshots.
set -euo pipefail
cd "$QUILLARY_ROOT"
tag=journeys
source scripts/test.d/lib/session.bash

need_app
shots="$PWD/build/e2e-screenshots"
mkdir -p "$shots"
start_xvfb 1400x900x24
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1
export E2E_SHOTS="$shots"

cd e2e
node --test --test-concurrency=1 \
  journeys/notes.test.mjs journeys/accounts.test.mjs journeys/panels.test.mjs journeys/05-call.test.js
