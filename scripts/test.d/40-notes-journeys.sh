#!/usr/bin/env bash
# The notebook, account, panel and call journeys on the real app: Xvfb, and the e2e harness
# starting build/quillary under WebKitWebDriver with a fresh HOME for each journey. Which
# journeys, and the screen: e2e/journeys.txt (step "journeys"). Screenshots are kept in
# build/e2e-screenshots.
set -euo pipefail
cd "$QUILLARY_ROOT"
tag=journeys
source scripts/test.d/lib/session.bash

need_app
shots="$PWD/build/e2e-screenshots"
mkdir -p "$shots"
start_xvfb "$(step_screen)x24"
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1
export E2E_SHOTS="$shots"
run_journeys
