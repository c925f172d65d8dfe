#!/usr/bin/env bash
# Builds the client, starts the sandbox service and opens the shell.
# Without a display ($DISPLAY empty) the shell runs under Xvfb; a screenshot is saved (path printed,
# $ORVEX_SCREENSHOT to choose it) and everything stops.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVEX_RUN_BUILD_DIR:-$ROOT/build/run}
SANDBOX_PORT=8780

bash scripts/setup.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${ORVEX_JOBS:-2}" --target orvex-client

SANDBOX_PID=""
stop_sandbox() {
  if [ -n "$SANDBOX_PID" ] && kill -0 "$SANDBOX_PID" 2>/dev/null; then
    kill "$SANDBOX_PID" 2>/dev/null || true
    wait "$SANDBOX_PID" 2>/dev/null || true
  fi
}
trap stop_sandbox EXIT

if ninja -C "$BUILD" -t targets all 2>/dev/null | grep -q '^orvex-sandbox:'; then
  cmake --build "$BUILD" -j "${ORVEX_JOBS:-2}" --target orvex-sandbox
  "$BUILD/sandbox/orvex-sandbox" --sandbox --seed --port "$SANDBOX_PORT" &
  SANDBOX_PID=$!
  echo "run: sandbox service on http://127.0.0.1:$SANDBOX_PORT"
else
  echo "run: no orvex-sandbox target in $BUILD (yet); the client starts without the service"
fi

CLIENT="$BUILD/src/orvex-client"
if [ -n "${DISPLAY:-}" ]; then
  "$CLIENT"
  exit $?
fi

SHOT=${ORVEX_SCREENSHOT:-$ROOT/out/orvex-client.png}
mkdir -p "$(dirname "$SHOT")"
echo "run: no display, opening the client under Xvfb"
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & client=$!
  sleep "${ORVEX_SCREENSHOT_DELAY:-6}"
  if ! kill -0 "$client" 2>/dev/null; then wait "$client"; exit $?; fi
  import -window root "$2"
  kill "$client"; wait "$client" 2>/dev/null || true
' run "$CLIENT" "$SHOT"
echo "run: screenshot saved to $SHOT"
