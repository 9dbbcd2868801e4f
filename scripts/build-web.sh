#!/usr/bin/env bash
# Builds the front end into web/dist, which the asset embedder compiles into the app.
# Installs the npm packages only when node_modules is missing or the lockfile changed since the
# last install, and does nothing at all when dist is newer than every source file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../web"

# Two builds at once (the native build and a test step) would clobber each other's dist.
exec 9<"$here/build-web.sh"
flock 9

stamp=node_modules/.quillary-install-stamp
want="$(node --version) $(sha256sum package-lock.json .npmrc | sha256sum | cut -d' ' -f1)"
if [ ! -d node_modules ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "[web] npm ci"
  # The in-page speech library pulls in the Node runtime of its inference engine, whose install
  # step downloads binaries from outside the registry; the page never uses it.
  ONNXRUNTIME_NODE_INSTALL=skip ONNXRUNTIME_NODE_INSTALL_CUDA=skip npm ci --no-audit --no-fund
  echo "$want" >"$stamp"
fi

# The page's icon is the app's one drawing, rendered at 128 px.
icon_svg=../icons/icon.svg
sources=(src index.html package.json package-lock.json tsconfig.json vite.config.ts .npmrc)
[ -d public ] && sources+=(public)
[ -f "$icon_svg" ] && sources+=("$icon_svg")
if [ -f dist/index.html ] && [ -z "$(find "${sources[@]}" -newer dist/index.html -print -quit)" ]; then
  exit 0
fi

echo "[web] building web/dist"
npx --no-install tsc --noEmit
npx --no-install vite build --logLevel warn
if [ -f "$icon_svg" ]; then
  rsvg-convert -w 128 -h 128 "$icon_svg" -o dist/icon.png
  touch dist/index.html
fi
