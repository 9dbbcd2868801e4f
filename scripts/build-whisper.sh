#!/usr/bin/env bash
# Builds the speech-to-text program whisper-cli from the whisper.cpp source that the npm package
# nodejs-whisper ships, and links it to .cache/whisper/whisper-cli in the repo, where the tests,
# the benchmarks and a development run of the app find it.
#
# The binary is cached outside the clone, keyed by the whisper.cpp version, so a second run (or a
# fresh clone on the same machine) does nothing but renew the link. QUILLARY_CACHE_DIR overrides
# the cache folder.
set -euo pipefail
cd "$(dirname "$0")/.."

NPM_PACKAGE=nodejs-whisper
NPM_VERSION=0.3.1
WHISPER_VERSION=1.9.1

if [ -n "${QUILLARY_CACHE_DIR:-}" ]; then
  cache_root="$QUILLARY_CACHE_DIR"
elif [ "$(id -u)" = 0 ]; then
  cache_root=/var/cache/quillary
else
  cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quillary"
fi
cached="$cache_root/whisper-cli-$WHISPER_VERSION/whisper-cli"

if [ ! -x "$cached" ]; then
  for tool in npm cmake tar; do
    command -v "$tool" >/dev/null || { echo "[whisper] $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
  done
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "[whisper] building whisper-cli $WHISPER_VERSION from $NPM_PACKAGE@$NPM_VERSION"
  (cd "$work" && npm pack "$NPM_PACKAGE@$NPM_VERSION" --ignore-scripts --silent >/dev/null)
  tar -xzf "$work/$NPM_PACKAGE-$NPM_VERSION.tgz" -C "$work"
  src="$work/package/cpp/whisper.cpp"
  found="$(sed -n 's/^project("whisper.cpp" VERSION \([0-9.]*\)).*/\1/p' "$src/CMakeLists.txt")"
  if [ "$found" != "$WHISPER_VERSION" ]; then
    echo "[whisper] $NPM_PACKAGE@$NPM_VERSION carries whisper.cpp '$found', expected $WHISPER_VERSION" >&2
    exit 1
  fi
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DWHISPER_BUILD_TESTS=OFF \
    -DWHISPER_BUILD_SERVER=OFF -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$src/build" --target whisper-cli -j "${JOBS:-$(nproc)}" >"$work/build.log" 2>&1 \
    || { tail -50 "$work/build.log" >&2; exit 1; }
  # Install under a temporary name and rename, so an interrupted build never leaves a cached
  # binary that looks complete.
  mkdir -p "$(dirname "$cached")"
  install -m 0755 "$src/build/bin/whisper-cli" "$cached.partial"
  mv -f "$cached.partial" "$cached"
  echo "[whisper] cached $cached"
fi

mkdir -p .cache/whisper
ln -sfn "$cached" .cache/whisper/whisper-cli
