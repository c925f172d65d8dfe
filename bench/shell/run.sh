#!/usr/bin/env bash
# Shell benchmarks (figures, not pass/fail): launch -> first paint against a bare WebKitGTK window
# showing the same static loading page, resident memory of both, serving time of the five largest
# assets, and the size of the executable. Uses the test build in $ORVEX_BUILD_DIR (default build/test).
# usage: bench/shell/run.sh [--smoke]
# --smoke runs each part once, in seconds, and fails if any of it cannot run; its figures mean nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ORVEX_BUILD_DIR:-$ROOT/build/test}
RUNS=${ORVEX_BENCH_RUNS:-7}
SMOKE=()
case "${1:-}" in
  --smoke) SMOKE=(--smoke) ;;
  "") ;;
  *) echo "usage: bench/shell/run.sh [--smoke]" >&2; exit 2 ;;
esac
if ! grep -q '^ORVEX_TEST_BUILD:BOOL=ON$' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  echo "bench: $BUILD must be a configured test build (ORVEX_TEST_BUILD=ON)" >&2
  exit 1
fi
cmake --build "$BUILD" -j "${ORVEX_JOBS:-2}" --target orvex-client orvex-bench-serve orvex-bench-bare >/dev/null

STRIPPED=$(mktemp)
STATIC=$(mktemp -d)
SERVED=$(mktemp)
SERVER=
cleanup() {
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; fi
  rm -rf "$STRIPPED" "$STATIC" "$SERVED"
}
trap cleanup EXIT

CLIENT="$BUILD/src/orvex-client"
echo "== executable"
strip -o "$STRIPPED" "$CLIENT"
echo "  orvex-client $(stat -c %s "$CLIENT") bytes as built, $(stat -c %s "$STRIPPED") bytes stripped"

echo "== serving the five largest assets"
"$BUILD/src/orvex-bench-serve" | sed 's/^/  /'

# The baseline page: the start page's static markup and style sheet with its scripts removed,
# loaded from files by a bare web view.
cp -r "$BUILD/ui-dist/." "$STATIC/"
sed -E -i -e 's#<script[^>]*></script>##g' -e 's#<link rel="modulepreload"[^>]*>##g' -e 's#(href|src)="/#\1="../#g' \
  "$STATIC/user/index.html"

# The same start page with its module scripts, served over loopback HTTP to the bare window. The
# server picks its own port and names it once it listens.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$BUILD/ui-dist" >"$SERVED" 2>/dev/null &
SERVER=$!
SCRIPTED_PORT=
for _ in $(seq 200); do
  SCRIPTED_PORT=$(sed -nE 's/^Serving HTTP on .* port ([0-9]+).*/\1/p' "$SERVED")
  [ -n "$SCRIPTED_PORT" ] && break
  kill -0 "$SERVER" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$SCRIPTED_PORT" ]; then
  echo "bench: the page server did not start" >&2
  exit 1
fi

echo "== launch and memory"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node bench/shell/launch.mjs "${SMOKE[@]}" "$CLIENT" "$BUILD/src/orvex-bench-bare" "file://$STATIC/user/index.html" \
  "$RUNS" "http://127.0.0.1:$SCRIPTED_PORT/user/index.html" | sed 's/^/  /'
