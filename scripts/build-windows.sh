#!/usr/bin/env bash
# Builds the Windows client: build/windows/src/<product>.exe with WebView2Loader.dll beside it,
# cross-compiled with mingw-w64. Extra arguments go to CMake's configure step (a test build passes
# the test options; scripts/release-windows.sh the release ones).
#   scripts/build-windows.sh [-DOPTION=VALUE ...]
# Environment: ORVEX_WINDOWS_BUILD_DIR (default build/windows), ORVEX_UI_DIST (embed this UI build
# instead of building ui/), ORVEX_WINDOWS_TARGETS (default: everything the configuration holds).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVEX_WINDOWS_BUILD_DIR:-$ROOT/build/windows}
HOST_TOOLS=$ROOT/build/host-tools
JOBS=${ORVEX_JOBS:-$(nproc)}

if [ ! -f build/windows-sdk/webview2/include/WebView2.h ]; then
  echo "build-windows: the WebView2 SDK is missing: run scripts/setup.sh (it needs dotnet)" >&2
  exit 1
fi

# The asset table generator runs on this machine.
cmake -S . -B "$HOST_TOOLS" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_SANDBOX=OFF -DORVEX_SHELL_APP=OFF \
  -DORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$HOST_TOOLS" -j "$JOBS" --target orvex-embed

ui_dist=()
[ -n "${ORVEX_UI_DIST:-}" ] && ui_dist=(-DORVEX_UI_DIST="$ORVEX_UI_DIST")
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/windows/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DORVEX_EMBED_TOOL="$HOST_TOOLS/src/orvex-embed" \
  -DORVEX_WEBVIEW2_SDK="$ROOT/build/windows-sdk/webview2" "${ui_dist[@]}" "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" ${ORVEX_WINDOWS_TARGETS:+--target $ORVEX_WINDOWS_TARGETS}
