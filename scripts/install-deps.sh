#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need. Does nothing when they are
# all present already, so running it again is cheap.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  nlohmann-json3-dev libsimdjson-dev libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libcurl4-openssl-dev libsodium-dev libsecret-1-dev libssl-dev
  libarchive-dev libbrotli-dev libzstd-dev liblzma-dev libbz2-dev zlib1g-dev
  libpulse-dev pulseaudio pulseaudio-utils espeak-ng sox
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libkeybinder-3.0-dev libx11-dev
  xvfb xauth xdotool x11-utils librsvg2-bin imagemagick fonts-noto-color-emoji
  clang-14 libclang-rt-14-dev clang-format
  minisign 7zip zip unzip zstd openssl ripgrep python3 nodejs npm libgomp1 dbus-x11
  weston dbus-daemon libglib2.0-bin python3-gi
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
# node and npm may come from outside Debian on some machines; keep whatever already works.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]}")
  [ ${#missing[@]} -eq 0 ] && exit 0
fi
echo "[deps] installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
