#!/usr/bin/env bash
# Installs everything the build, the client and the tests need on a Debian machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev gstreamer1.0-plugins-good
  libbrotli-dev libsodium-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libcpp-httplib-dev libsqlite3-dev zlib1g-dev libgtest-dev libgmock-dev
  xvfb xauth x11-apps imagemagick webp sox minisign openssl
  webkit2gtk-driver chromium clang libclang-rt-14-dev
  fonts-noto-cjk
  # The Windows build and its tests under Wine (scripts/setup-windows.sh does the rest).
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis python3-pefile googletest dpkg-dev autoconf automake libtool icoutils
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The machine image brings Node.js 20 with npm 11; Debian's own nodejs is only a fallback.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm
fi

# Node packages of the UI, exactly as locked.
if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
bash scripts/setup-windows.sh
echo "setup: ready"
