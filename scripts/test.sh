#!/usr/bin/env bash
# Sets up the machine and runs every test: C++ units (plain and under ASan+UBSan), UI units,
# browser journeys against the sandbox, and the real shell under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh

JOBS=$(nproc)
BUILD=${ORVEX_TEST_BUILD_DIR:-$ROOT/build/test}
ASAN_BUILD=${ORVEX_ASAN_BUILD_DIR:-$ROOT/build/asan}
export ORVEX_TEST_SERVICE_PORT=${ORVEX_TEST_SERVICE_PORT:-18780}

step() { printf '\n==== %s ====\n' "$*"; }

step "build (test configuration)"
# The updater's trust (test CA, release signing key) is compiled in, so it exists before configuring.
export ORVEX_TEST_KEYS_DIR=${ORVEX_TEST_KEYS_DIR:-$ROOT/build/test-keys}
bash scripts/make-test-keys.sh "$ORVEX_TEST_KEYS_DIR" >/dev/null
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TEST_BUILD=ON -DORVEX_TRUST_DEV_ORIGIN=ON \
  -DORVEX_SERVICE_ORIGIN="http://127.0.0.1:${ORVEX_TEST_SERVICE_PORT}" \
  -DORVEX_UPDATE_ENDPOINT="https://127.0.0.1:$((ORVEX_TEST_SERVICE_PORT + 1))/updates/windows/latest.json" \
  -DORVEX_UPDATE_PUBKEY="$(cat "$ORVEX_TEST_KEYS_DIR/pubkey.b64")" -DORVEX_EXTRA_CA_FILE="$ORVEX_TEST_KEYS_DIR/ca.pem" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

step "C++ unit and component tests"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -LE e2e

step "C++ unit tests under AddressSanitizer + UBSan"
cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON \
  -DORVEX_SHELL_APP=OFF >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" -LE e2e

step "UI unit tests"
(cd ui && npx vitest run)

step "browser journeys against the sandbox"
ORVEX_BUILD_DIR="$BUILD" bash scripts/test-e2e.sh

step "real shell journeys under Xvfb"
ORVEX_BUILD_DIR="$BUILD" bash scripts/test-shell.sh

echo
echo "all test stages passed"
