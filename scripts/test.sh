#!/usr/bin/env bash
# Sets up the machine and runs every test: a smoke run of the shell benchmark, C++ units (under
# ASan+UBSan), UI units, browser journeys against the sandbox, and the real shell under Xvfb.
#
# The optimised test build makes only the two executables the journeys drive (the sandbox and the
# shell) and the shell benchmark's two small ones; the C++ unit and component tests are built and
# run under AddressSanitizer + UBSan, together with the shell that one real-shell journey closes with
# work in flight.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh

JOBS=$(nproc)
BUILD=${ORVEX_TEST_BUILD_DIR:-$ROOT/build/test}
ASAN_BUILD=${ORVEX_ASAN_BUILD_DIR:-$ROOT/build/asan}
export ORVEX_TEST_SERVICE_PORT=${ORVEX_TEST_SERVICE_PORT:-18780}

step() { printf '\n==== %s (%s) ====\n' "$*" "$(date +%T)"; }

step "build (test configuration)"
# The updater's trust (test CA, release signing key) is compiled in, so it exists before configuring.
export ORVEX_TEST_KEYS_DIR=${ORVEX_TEST_KEYS_DIR:-$ROOT/build/test-keys}
SERVICE_PORT=$ORVEX_TEST_SERVICE_PORT KEYS=$ORVEX_TEST_KEYS_DIR
source scripts/test-build-options.sh
# Optimised like a release but without debug information, which costs a third of the compile
# time; the sanitizer build below keeps line tables for its reports, and runs the unit tests.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVEX_BUILD_TESTS=OFF "${TEST_BUILD_OPTIONS[@]}" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target orvex-sandbox orvex-client orvex-bench-serve orvex-bench-bare

step "shell benchmark, smoke run"
# Proves the launch and memory bench still runs against this build; its figures are not judged.
ORVEX_BUILD_DIR="$BUILD" ORVEX_JOBS="$JOBS" bash bench/shell/run.sh --smoke

step "C++ unit and component tests under AddressSanitizer + UBSan"
# The shell is built here too, embedding the UI the test build made: the real-shell stage closes
# this executable with work in flight, where a use after free must fail rather than pass by luck.
# Line tables (-g1) are all the sanitizer reports need, and cost less to compile than -g.
cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DORVEX_SANITIZE=ON "${TEST_BUILD_OPTIONS[@]}" -DORVEX_UI_DIST="$BUILD/ui-dist" >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" -LE e2e

step "Windows: the cross build's suites under Wine"
# The same embedded UI as the test build; the sandbox the Linux test build made serves the
# Windows layer's TLS downloads and its signed test release.
if [ -f build/windows-sdk/webview2/include/WebView2.h ]; then
  ORVEX_UI_DIST="$BUILD/ui-dist" ORVEX_SANDBOX_BIN="$BUILD/sandbox/orvex-sandbox" \
    ORVEX_WINDOWS_TEST_OPTIONS="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8" bash scripts/test-windows.sh
  step "Windows: install, update and uninstall with the real installer under Wine"
  ORVEX_UI_DIST="$BUILD/ui-dist" ORVEX_SANDBOX_BIN="$BUILD/sandbox/orvex-sandbox" bash scripts/test-windows-release.sh
else
  echo "Windows stage skipped: the WebView2 SDK is missing, since dotnet is not installed to restore it"
fi

step "UI unit tests"
(cd ui && npx vitest run)

step "browser journeys against the sandbox, beside the real shell journeys under Xvfb"
# Both mostly wait on pages, polls and timers (each keeps about a third of the two cores busy), so
# they run side by side. The browser journeys take a service port of their own, since the shell's
# test build has its port compiled in; the one shell journey that serves the development origin
# waits for the browser journeys to release it. Each side's output follows once both have ended.
LOGS="$BUILD/journey-logs"
mkdir -p "$LOGS"
lane() {
  local name=$1 started=$SECONDS rc=0
  shift
  "$@" >"$LOGS/$name.log" 2>&1 || rc=$?
  echo "$name journeys: exit status $rc after $((SECONDS - started)) s" >>"$LOGS/$name.log"
  return "$rc"
}
lane browser env ORVEX_TEST_SERVICE_PORT=$((ORVEX_TEST_SERVICE_PORT + 10)) ORVEX_BUILD_DIR="$BUILD" \
  bash scripts/test-e2e.sh &
browser=$!
lane shell env ORVEX_BUILD_DIR="$BUILD" ORVEX_ASAN_SHELL_BUILD_DIR="$ASAN_BUILD" bash scripts/test-shell.sh &
shell=$!
failed=0
wait "$browser" || failed=1
wait "$shell" || failed=1
for name in browser shell; do
  step "$name journeys: output"
  cat "$LOGS/$name.log"
done
[ "$failed" -eq 0 ]

echo
step "all test stages passed"
