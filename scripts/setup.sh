#!/usr/bin/env bash
# Installs what Talonby needs on Debian 12 (idempotent), then configures and builds it.
# Usage: scripts/setup.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-svg-dev libvips-dev libheif-dev libwebp-dev libraw-dev libexiv2-dev libtiff-dev libjpeg-dev libpng-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libopencv-dnn-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  nlohmann-json3-dev libicu-dev libssl-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-mono fonts-noto-core fonts-dejavu
  at-spi2-core python3-pyatspi dbus-daemon dbus-x11 libglib2.0-bin
  qt6-wayland weston
  xvfb xauth xdotool x11-utils openbox imagemagick libimage-exiftool-perl ffmpeg libheif-examples libvips-tools libraw-bin exiv2
  libjpeg-turbo-progs
  python3-opencv
  chromium
  xfsprogs btrfs-progs exfatprogs exfat-fuse trash-cli strace
)
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm come with the machine image; Debian's nodejs conflicts with them.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive ${sudo_cmd:-} apt-get install -y -qq --no-install-recommends nodejs npm
fi
# Browser-test driver (uses Debian's chromium; downloads no browser).
if [ -f "$here/tests/browser/package.json" ] && [ ! -d "$here/tests/browser/node_modules/playwright-core" ]; then
  (cd "$here/tests/browser" && npm install --no-audit --no-fund --silent)
fi

cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
