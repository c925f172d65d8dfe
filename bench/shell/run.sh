#!/usr/bin/env bash
# Shell benchmarks (figures, not pass/fail): launch -> first paint against a bare WebKitGTK window
# showing the same static loading page, resident memory of both, serving time of the five largest
# assets, and the size of the executable. Uses the test build in $ORVEX_BUILD_DIR (default build/test).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ORVEX_BUILD_DIR:-$ROOT/build/test}
RUNS=${ORVEX_BENCH_RUNS:-7}
if ! grep -q '^ORVEX_TEST_BUILD:BOOL=ON$' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  echo "bench: $BUILD must be a configured test build (ORVEX_TEST_BUILD=ON)" >&2
  exit 1
fi
cmake --build "$BUILD" -j "${ORVEX_JOBS:-2}" --target orvex-client orvex-bench-serve orvex-bench-bare >/dev/null

CLIENT="$BUILD/src/orvex-client"
echo "== executable"
STRIPPED=$(mktemp)
trap 'rm -rf "$STRIPPED" "$STATIC"' EXIT
strip -o "$STRIPPED" "$CLIENT"
echo "  orvex-client $(stat -c %s "$CLIENT") bytes as built, $(stat -c %s "$STRIPPED") bytes stripped"

echo "== serving the five largest assets"
"$BUILD/src/orvex-bench-serve" | sed 's/^/  /'

# The baseline page: the start page's static markup and style sheet with its scripts removed,
# loaded from files by a bare web view.
STATIC=$(mktemp -d)
cp -r "$BUILD/ui-dist/." "$STATIC/"
sed -E -i -e 's#<script[^>]*></script>##g' -e 's#<link rel="modulepreload"[^>]*>##g' -e 's#(href|src)="/#\1="../#g' \
  "$STATIC/user/index.html"

# The same start page with its module scripts, served over loopback HTTP to the bare window.
SCRIPTED_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$SCRIPTED_PORT" --bind 127.0.0.1 --directory "$BUILD/ui-dist" >/dev/null 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; rm -rf "$STRIPPED" "$STATIC"' EXIT

echo "== launch and memory"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node bench/shell/launch.mjs "$CLIENT" "$BUILD/src/orvex-bench-bare" "file://$STATIC/user/index.html" "$RUNS" \
  "http://127.0.0.1:$SCRIPTED_PORT/user/index.html" | sed 's/^/  /'
