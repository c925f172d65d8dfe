#!/usr/bin/env bash
# Builds the libFuzzer targets of every parser of outside input (the login-file loader, the release
# manifest parser, the signature decoder, the URL parser with the trust and navigation decisions, and
# asset request resolution) with clang, then runs each from its seed corpus for a bounded time, or for
# a number of executions when FUZZ_RUNS is set (then the time limit is off).
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_PER_TARGET=${1:-${FUZZ_SECONDS:-60}}
OUT=${ORVEX_FUZZ_BUILD_DIR:-$ROOT/build/fuzz}
CXX=${FUZZ_CXX:-clang++}
mkdir -p "$OUT"

FLAGS=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$ROOT/src")
build() {  # name sources...
  local name=$1; shift
  # Rebuild only when a source or header changed since the last build.
  if [ -x "$OUT/$name" ] && [ -z "$(find "$@" src/*/*.h src/platform/seal.h -newer "$OUT/$name" -print -quit)" ]; then
    return 0
  fi
  echo "fuzz: building $name"
  "$CXX" "${FLAGS[@]}" "$@" -lsodium -lbrotlienc -lbrotlidec -lcrypto -o "$OUT/$name"
}
build login_load_fuzz src/login_store/fuzz/load_fuzz.cpp src/login_store/store.cpp
build manifest_fuzz src/update/fuzz/manifest_fuzz.cpp src/update/manifest.cpp src/update/semver.cpp
build signature_fuzz src/update/fuzz/signature_fuzz.cpp src/update/minisign.cpp src/update/semver.cpp
build url_fuzz src/navigation/fuzz/url_fuzz.cpp src/navigation/navigation.cpp src/navigation/url.cpp
build asset_request_fuzz src/assets/fuzz/request_fuzz.cpp src/assets/assets.cpp src/assets/policy.cpp \
  src/navigation/url.cpp

run() {  # name seed-dir
  local name=$1 seeds=$2 work="$OUT/$1.corpus" log="$OUT/$1.log"
  rm -rf "$work" && mkdir -p "$work"
  # The tree's seeds stay untouched; new inputs collect in the scratch corpus.
  local limit=(-max_total_time="$SECONDS_PER_TARGET")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  local started=$SECONDS
  "$OUT/$name" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/$name-" "$work" "$seeds" >"$log" 2>&1 || {
    echo "fuzz: $name FAILED, see $log"; tail -n 30 "$log"; return 1; }
  local runs
  runs=$(grep -Eo 'Done [0-9]+ runs' "$log" | tail -n1 | grep -Eo '[0-9]+')
  echo "fuzz: $name ran ${runs:-?} executions in $((SECONDS - started))s without a crash"
}
status=0
run login_load_fuzz src/login_store/fuzz/corpus || status=1
run manifest_fuzz src/update/fuzz/manifest_corpus || status=1
run signature_fuzz src/update/fuzz/signature_corpus || status=1
run url_fuzz src/navigation/fuzz/corpus || status=1
run asset_request_fuzz src/assets/fuzz/corpus || status=1
exit $status
