#!/usr/bin/env bash
# Journeys through the real shell: the test build of orvex-client under Xvfb, driven through
# WebKitWebDriver. Uses $ORVEX_BUILD_DIR (default build/test), building the shell there if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVEX_BUILD_DIR:-$ROOT/build/test}
PORT=${ORVEX_WEBDRIVER_PORT:-4444}

SERVICE_PORT=${ORVEX_TEST_SERVICE_PORT:-18780}
KEYS=${ORVEX_TEST_KEYS_DIR:-$ROOT/build/test-keys}

source scripts/test-build-options.sh
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${TEST_BUILD_OPTIONS[@]}" >/dev/null
else
  cmake -S . -B "$BUILD" "${TEST_BUILD_OPTIONS[@]}" >/dev/null
fi
# Only a test build hands its window to WebDriver; a release build would leave the driver waiting.
if ! grep -q '^ORVEX_TEST_BUILD:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
  echo "test-shell: $BUILD is not a test build (ORVEX_TEST_BUILD=ON)" >&2
  exit 1
fi
cmake --build "$BUILD" -j "${ORVEX_JOBS:-2}" --target orvex-client orvex-sandbox

for tool in xvfb-run WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "test-shell: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

# Each file gets its own Xvfb, kept from resetting when its last client leaves, so that a shell a
# journey restarts never meets a server in the middle of a reset.
XVFB_SERVER="-screen 0 1600x1000x24 -noreset"

# The page half of the bridge, against a fake handler (no display needed).
node --test src/tests/e2e/bridge-script.test.mjs
# The WebDriver client's retries of dropped connections, against a stand-in driver.
node --test src/tests/e2e/webdriver.test.mjs

xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/update-guard-journeys.mjs "$BUILD/src/orvex-client" "$BUILD/sandbox/orvex-sandbox" "$KEYS"
xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/access-remember-journeys.mjs "$BUILD/src/orvex-client" "$BUILD/sandbox/orvex-sandbox"
xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/worker-alert-journeys.mjs "$BUILD/src/orvex-client" "$BUILD/sandbox/orvex-sandbox"
xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/remembered-login-journeys.mjs "$BUILD/src/orvex-client" "$PORT"
xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/hall-journeys.mjs "$BUILD/src/orvex-client" "$BUILD/sandbox/orvex-sandbox"
# The account, the worker's order lifecycle and the framed cashier, against one TLS sandbox.
xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/market-journeys.mjs "$BUILD/src/orvex-client" "$BUILD/sandbox/orvex-sandbox" "$KEYS"
xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/update-journeys.mjs "$BUILD/src/orvex-client" "$BUILD/sandbox/orvex-sandbox" "$KEYS" "$PORT"

# Closing the window with update work in flight, in a shell built with AddressSanitizer so that a
# use after free at shutdown fails the journey instead of passing by luck. It embeds the UI the
# test build already made. ORVEX_ASAN_SHELL_BUILD_DIR names such a build configured elsewhere (the
# test command's); otherwise one is configured here.
ASAN_SHELL=${ORVEX_ASAN_SHELL_BUILD_DIR:-$BUILD-asan-shell}
if [ -z "${ORVEX_ASAN_SHELL_BUILD_DIR:-}" ]; then
  cmake -S . -B "$ASAN_SHELL" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_SANITIZE=ON "${TEST_BUILD_OPTIONS[@]}" \
    -DORVEX_BUILD_SANDBOX=OFF -DORVEX_BUILD_TESTS=OFF -DORVEX_UI_DIST="$BUILD/ui-dist" >/dev/null
fi
if ! grep -q '^ORVEX_SANITIZE:BOOL=ON$' "$ASAN_SHELL/CMakeCache.txt"; then
  echo "test-shell: $ASAN_SHELL is not an AddressSanitizer build" >&2
  exit 1
fi
cmake --build "$ASAN_SHELL" -j "${ORVEX_JOBS:-2}" --target orvex-client
# GTK and WebKit keep allocations until exit by design; leaks are not what this journey is about.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/shutdown-journeys.mjs "$ASAN_SHELL/src/orvex-client" "$BUILD/sandbox/orvex-sandbox" "$KEYS" "$PORT"

# Last, since it serves the development port (127.0.0.1:8743) and waits for the browser journeys
# (test-e2e.sh) to release it when the two run side by side.
flock -o "${ORVEX_DEV_PORT_LOCK:-/tmp/orvex-dev-port.lock}" xvfb-run -a -s "$XVFB_SERVER" \
  node src/tests/e2e/shell-journeys.mjs "$BUILD/src/orvex-client" "$PORT" "$KEYS"
