#!/usr/bin/env bash
# Browser journeys: builds the UI for the test service origin, serves it on the development
# origin (127.0.0.1:8743) and runs every file in ui/e2e/ one after another, each against a
# fresh sandbox on 127.0.0.1:${ORVEX_TEST_SERVICE_PORT:-18780}.
#
#   ORVEX_BUILD_DIR     CMake build folder that already holds orvex-sandbox (optional;
#                       otherwise build/ui-sandbox is configured and built here)
#   ORVEX_SANDBOX_BIN   use this sandbox executable instead
#   extra arguments go to vitest (for example a file filter)
set -euo pipefail
# The development port is shared with the real-shell journey that serves it (test-shell.sh): the
# whole run holds this lock, so the two can run side by side.
if [ -z "${ORVEX_DEV_PORT_HELD:-}" ]; then
  exec env ORVEX_DEV_PORT_HELD=1 flock -o "${ORVEX_DEV_PORT_LOCK:-/tmp/orvex-dev-port.lock}" bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
ROOT=$PWD
PORT=${ORVEX_TEST_SERVICE_PORT:-18780}
UI_PORT=8743

sandbox_bin=${ORVEX_SANDBOX_BIN:-}
if [ -z "$sandbox_bin" ] && [ -n "${ORVEX_BUILD_DIR:-}" ]; then
  sandbox_bin=$(find "$ORVEX_BUILD_DIR" -name orvex-sandbox -type f -perm -u+x 2>/dev/null | head -n 1 || true)
fi
if [ -z "$sandbox_bin" ]; then
  build="$ROOT/build/ui-sandbox"
  echo "test-e2e: building the sandbox in $build"
  cmake -S . -B "$build" -G Ninja -DORVEX_BUILD_SHELL=OFF -DORVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j 2 --target orvex-sandbox
  sandbox_bin=$(find "$build" -name orvex-sandbox -type f -perm -u+x | head -n 1)
fi
[ -x "$sandbox_bin" ] || { echo "test-e2e: no sandbox executable found" >&2; exit 1; }

for port in "$PORT" "$UI_PORT"; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "test-e2e: port $port on 127.0.0.1 is already in use; stop what runs there first" >&2
    exit 1
  fi
done

ui_dist=${ORVEX_E2E_UI_DIST:-$ROOT/build/ui-e2e}
echo "test-e2e: building the UI for http://127.0.0.1:$PORT into $ui_dist"
(cd ui && VITE_ORVEX_SERVICE_ORIGIN="http://127.0.0.1:$PORT" npx vite build --outDir "$ui_dist" --emptyOutDir --logLevel warn)

cd ui
ORVEX_E2E_UI_DIST="$ui_dist" ORVEX_E2E_SANDBOX_BIN="$sandbox_bin" ORVEX_E2E_SERVICE_PORT="$PORT" \
  ORVEX_E2E_UI_PORT="$UI_PORT" npx vitest run --config vitest.e2e.config.ts "$@"
