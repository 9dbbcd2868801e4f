#!/usr/bin/env bash
# Journeys through the real app: Xvfb, WebKitWebDriver and node's test runner. Needs build/quillary
# from the native step. Each journey starts the app with a fresh HOME and keeps a screenshot in
# e2e/artifacts/.
set -euo pipefail
cd "$QUILLARY_ROOT"
tag=e2e
source scripts/test.d/lib/session.bash

need_app
(cd e2e && npm ci --no-audit --no-fund --loglevel=error)

start_xvfb 1600x1000x24
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1
cd e2e
# The notebook journeys need a driver per journey and run in their own step. 06 and 07 use real
# X input (xdotool) on the window rather than WebDriver's element calls.
node --test --test-concurrency=1 journeys/01-shell.test.js journeys/02-close.test.js journeys/06-real-input.test.js journeys/07-small-window.test.js
