#!/usr/bin/env bash
# The notebook journeys on the real app: Xvfb, WebKitWebDriver driving build/quillary, a fresh
# HOME for each journey. Screenshots are kept in build/e2e-screenshots.
set -euo pipefail
cd "$QUILLARY_ROOT"
app="$PWD/build/quillary"
if [ ! -x "$app" ]; then
  echo "[journeys] build/quillary is missing; the native step builds it" >&2
  exit 1
fi
shots="$PWD/build/e2e-screenshots"
mkdir -p "$shots"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

journeys=(
  "first run"
  "switching within"
  "delete with undo"
  "search shows"
  "sign-in with a pasted code"
  "template journey"
  "assistant journey"
  "time panel journey"
  "consent in Perth"
  "consent in Brisbane"
  "capture streams"
  "capture kept"
  "capture recovered"
  "demo road"
  "meeting journey"
  "captured time journey"
)
status=0
for name in "${journeys[@]}"; do
  home="$(mktemp -d "$work/home.XXXX")"
  port=$((20000 + RANDOM % 20000))
  HOME="$home" WebKitWebDriver --port="$port" --host=local >"$home/driver.log" 2>&1 &
  driver=$!
  pids+=("$driver")
  for _ in $(seq 50); do curl -fs "http://127.0.0.1:$port/status" >/dev/null && break; sleep 0.1; done
  echo "[journeys] $name"
  if ! HOME="$home" WD_URL="http://127.0.0.1:$port" QUILLARY_BIN="$app" E2E_SHOTS="$shots" \
      node --test --test-name-pattern="$name" e2e/journeys/; then
    status=1
    echo "[journeys] failed: $name; the app's output:" >&2
    tail -n 40 "$home/driver.log" >&2 || true
  fi
  kill "$driver" 2>/dev/null || true
  wait "$driver" 2>/dev/null || true
done
exit $status
