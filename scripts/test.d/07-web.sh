#!/usr/bin/env bash
# The front end: builds web/dist (which the native build embeds), lints and format-checks the
# page and runs its unit tests.
set -euo pipefail
cd "$QUILLARY_ROOT"
bash scripts/build-web.sh
cd web
# The in-page speech library and its runtime are loaded on first use only: they must stay out of
# the script the page starts with.
entry="$(sed -n 's|.*<script type="module"[^>]* src="/\([^"]*\.js\)".*|\1|p' dist/index.html)"
if [ -z "$entry" ] || grep -q "InferenceSession" "dist/$entry"; then
  echo "[web] the speech runtime is part of the entry script (${entry:-none found})" >&2
  exit 1
fi
if ! ls dist/assets/transformers.web-*.js >/dev/null 2>&1; then
  echo "[web] the speech library has no chunk of its own" >&2
  exit 1
fi
npx --no-install eslint .
npx --no-install prettier --check --log-level warn "src/**/*.{ts,tsx,css}" eslint.config.js vite.config.ts
npx --no-install vitest run
