#!/usr/bin/env bash
# Journeys through the real app: Xvfb, WebKitWebDriver and node's test runner. Needs build/quillary
# from the native step. Each journey starts the app with a fresh HOME and keeps a screenshot in
# e2e/artifacts/. Which journeys, and the screen: e2e/journeys.txt (step "e2e"); 06, 07 and 09
# use real X input (xdotool) on the window rather than WebDriver's element calls.
set -euo pipefail
cd "$QUILLARY_ROOT"
tag=e2e
source scripts/test.d/lib/session.bash

need_app
start_xvfb "$(step_screen)x24"
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1
run_journeys
