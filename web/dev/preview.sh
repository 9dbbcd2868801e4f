#!/usr/bin/env bash
# Serves web/dist with the in-memory stand-in for the native side on 127.0.0.1:$1 (default
# 5179), for looking at the page in a plain browser.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-5179}"
out="$(mktemp -d)"
cp -r dist/. "$out/"
cp dev/fake-ipc.js "$out/fake-ipc.js"
sed -i 's|<head>|<head>\n    <script src="/fake-ipc.js"></script>|' "$out/index.html"
cd "$out" && exec python3 -m http.server "$port" --bind 127.0.0.1
