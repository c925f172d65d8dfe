#!/usr/bin/env bash
# The Windows build's own set-up, after scripts/setup.sh has installed the Debian packages:
#   - the WebView2 SDK (headers, WebView2Loader.dll) restored from NuGet with dotnet into
#     build/windows-sdk/, at the version pinned in cmake/windows/webview2-sdk.csproj;
#   - the C libraries Windows lacks and Debian ships no Windows build of (the Brotli decoder,
#     libsodium), cross-built from Debian's own source packages into $ORVEX_WINDOWS_DEPS
#     (default /opt/orvex/mingw64), together with nlohmann-json's headers.
# Safe to run again: each part is skipped while its result is in place. Exits 0 and says why when
# the Windows build cannot be set up on this machine (no dotnet); the Windows stage is then skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
DEPS=${ORVEX_WINDOWS_DEPS:-/opt/orvex/mingw64}
SDK_DIR=$ROOT/build/windows-sdk
TRIPLE=x86_64-w64-mingw32
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"

if ! command -v dotnet >/dev/null; then
  echo "setup-windows: skipped: dotnet (the .NET SDK) is not installed, and it alone can restore the WebView2 SDK"
  exit 0
fi

# --- The WebView2 SDK ------------------------------------------------------------------------
version=$(sed -n 's#.*<WebView2Version>\(.*\)</WebView2Version>.*#\1#p' cmake/windows/webview2-sdk.csproj)
package=$SDK_DIR/packages/microsoft.web.webview2/$version
if [ ! -f "$package/build/native/include/WebView2.h" ] || [ ! -f "$package/build/native/x64/WebView2Loader.dll" ]; then
  echo "setup-windows: restoring the WebView2 SDK $version"
  mkdir -p "$SDK_DIR"
  cp cmake/windows/webview2-sdk.csproj "$SDK_DIR/webview2-sdk.csproj"
  framework=net$(dotnet --version | cut -d. -f1).0
  (cd "$SDK_DIR" && DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore webview2-sdk.csproj -p:TargetFramework="$framework" --packages "$SDK_DIR/packages" >restore.log 2>&1) \
    || { cat "$SDK_DIR/restore.log" >&2; exit 1; }
fi
ln -sfn "$package/build/native" "$SDK_DIR/webview2"

# --- Cross-built libraries ---------------------------------------------------------------------
# Debian's source packages: a deb-src entry for the same archive the machine installs from.
ensure_sources() {
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${uri:-http://deb.debian.org/debian}" "$suite" | $SUDO tee /etc/apt/sources.list.d/orvex-deb-src.sources >/dev/null
    $SUDO apt-get update -qq
  fi
}

# Unpacks Debian's source of $1 into a fresh folder and prints the folder.
fetch_source() {
  local work
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq --only-source "$1" >/dev/null 2>&1) || { echo "setup-windows: apt-get source $1 failed" >&2; exit 1; }
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

stamp_of() { echo "$DEPS/.stamp-$1"; }
source_version() { { apt-cache showsrc --only-source "$1" 2>/dev/null || true; } | sed -n "s/^Version: //p" | head -n 1; }

build_brotli() {
  local src build
  src=$(fetch_source brotli)
  build=$src/build-windows
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/windows/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -DBROTLI_DISABLE_TESTS=ON >/dev/null
  # Only the decoder is needed at run time; the static libraries keep the program self-contained.
  cmake --build "$build" --target brotlidec-static brotlicommon-static >/dev/null
  $SUDO mkdir -p "$DEPS/lib" "$DEPS/include"
  $SUDO cp "$build/libbrotlidec-static.a" "$build/libbrotlicommon-static.a" "$DEPS/lib/"
  $SUDO cp -r "$src/c/include/brotli" "$DEPS/include/"
  $SUDO mkdir -p "$DEPS/lib/pkgconfig"
  printf 'prefix=%s\nName: libbrotlidec\nDescription: Brotli decoder (static, cross-built)\nVersion: %s\nLibs: -L${prefix}/lib -lbrotlidec-static -lbrotlicommon-static\nCflags: -I${prefix}/include\n' \
    "$DEPS" "$(source_version brotli | cut -d- -f1)" | $SUDO tee "$DEPS/lib/pkgconfig/libbrotlidec.pc" >/dev/null
  rm -rf "$(dirname "$src")"
}

build_sodium() {
  local src
  src=$(fetch_source libsodium)
  # The upstream tarball carries no generated configure script.
  (cd "$src" && autoreconf -fi >/dev/null 2>&1 && ./configure -q --host=$TRIPLE --prefix="$DEPS" --disable-shared --enable-static \
      CC=$TRIPLE-gcc-posix >/dev/null && make -s -j "$(nproc)" >/dev/null 2>&1 && $SUDO make -s install >/dev/null)
  rm -rf "$(dirname "$src")"
}

for lib in brotli libsodium; do
  want=$(source_version "$lib")
  if [ -z "$want" ]; then
    ensure_sources
    want=$(source_version "$lib")
  fi
  [ -n "$want" ] || { echo "setup-windows: Debian offers no source package $lib" >&2; exit 1; }
  if [ "$(cat "$(stamp_of "$lib")" 2>/dev/null)" != "$want" ]; then
    echo "setup-windows: cross-building $lib $want for Windows"
    $SUDO mkdir -p "$DEPS"
    case $lib in
      brotli) build_brotli ;;
      libsodium) build_sodium ;;
    esac
    echo "$want" | $SUDO tee "$(stamp_of "$lib")" >/dev/null
  fi
done

# nlohmann-json is headers only: the Debian copy (and its relocatable CMake package) serves the
# cross build as it is.
if [ ! -f "$DEPS/include/nlohmann/json.hpp" ] || [ /usr/include/nlohmann/json.hpp -nt "$DEPS/include/nlohmann/json.hpp" ]; then
  $SUDO mkdir -p "$DEPS/include" "$DEPS/share/cmake"
  $SUDO cp -r /usr/include/nlohmann "$DEPS/include/"
  $SUDO cp -r /usr/share/cmake/nlohmann_json "$DEPS/share/cmake/"
fi
echo "setup-windows: ready (WebView2 SDK $version, libraries in $DEPS)"
