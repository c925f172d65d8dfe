#!/usr/bin/env bash
# Builds the libFuzzer targets of the login-file loader, the release manifest parser and the
# signature decoder with clang, then runs each for a bounded time from its seed corpus.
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
  if [ -x "$OUT/$name" ] && [ -z "$(find "$@" src/login_store/*.h src/update/*.h src/platform/seal.h -newer "$OUT/$name" -print -quit)" ]; then
    return 0
  fi
  echo "fuzz: building $name"
  "$CXX" "${FLAGS[@]}" "$@" -lsodium -o "$OUT/$name"
}
build login_load_fuzz src/login_store/fuzz/load_fuzz.cpp src/login_store/store.cpp
build manifest_fuzz src/update/fuzz/manifest_fuzz.cpp src/update/manifest.cpp src/update/semver.cpp
build signature_fuzz src/update/fuzz/signature_fuzz.cpp src/update/minisign.cpp src/update/semver.cpp

run() {  # name seed-dir
  local name=$1 seeds=$2 work="$OUT/$1.corpus" log="$OUT/$1.log"
  rm -rf "$work" && mkdir -p "$work"
  # The tree's seeds stay untouched; new inputs collect in the scratch corpus.
  "$OUT/$name" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/$name-" "$work" "$seeds" >"$log" 2>&1 || {
    echo "fuzz: $name FAILED, see $log"; tail -n 30 "$log"; return 1; }
  local runs
  runs=$(grep -Eo 'Done [0-9]+ runs' "$log" | tail -n1 | grep -Eo '[0-9]+')
  echo "fuzz: $name ran ${runs:-?} executions in ${SECONDS_PER_TARGET}s without a crash"
}
status=0
run login_load_fuzz src/login_store/fuzz/corpus || status=1
run manifest_fuzz src/update/fuzz/manifest_corpus || status=1
run signature_fuzz src/update/fuzz/signature_corpus || status=1
exit $status
