#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the test configuration and runs its suites under
# Wine in a fresh prefix, beside a sandbox that serves a signed release over TLS (the Windows
# layer's suite downloads and installs it, and checks WinHTTP against it).
#   scripts/test-windows.sh
# Environment:
#   ORVEX_WINDOWS_TEST_BUILD_DIR  the cross build (default build/windows-test)
#   ORVEX_WINDOWS_TEST_OPTIONS    extra configure arguments, space separated
#   ORVEX_SANDBOX_BIN             a Linux build of orvex-sandbox; else one is built in
#                                 ORVEX_SANDBOX_BUILD_DIR (default build/sandbox-win)
#   ORVEX_JOBS                    parallel compile jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-test-common.sh
ROOT=$PWD
BUILD=${ORVEX_WINDOWS_TEST_BUILD_DIR:-$ROOT/build/windows-test}
read -r -a OPTIONS <<<"${ORVEX_WINDOWS_TEST_OPTIONS:-}"
export ORVEX_JOBS=${ORVEX_JOBS:-2}
RUN=$BUILD/test-run
RELEASE_VERSION=9.8.7

step() { printf '\n==== %s (%s) ====\n' "$*" "$(date +%T)"; }
fail() {
  echo "test-windows: $*" >&2
  exit 1
}

sandbox_pid=
cleanup() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
}
trap cleanup EXIT

for tool in wine wineboot wineserver minisign openssl curl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup.sh)"
done

step "cross build: $BUILD"
ORVEX_WINDOWS_BUILD_DIR=$BUILD bash scripts/build-windows.sh -DORVEX_BUILD_TESTS=ON -DORVEX_SHELL_APP=ON "${OPTIONS[@]}"
PROBE=$BUILD/src/platform/windows/tests/windows_layer_probe.exe
[ -f "$PROBE" ] || fail "the build made no $PROBE"

step "sandbox (Linux build)"
linux_sandbox

step "fresh Wine prefix"
export WINEPREFIX=$RUN/wineprefix WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$RUN"
# No Mono or Gecko: nothing here needs them, and their installers would ask.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >"$RUN/wineboot.log" 2>&1 || {
  cat "$RUN/wineboot.log" >&2
  fail "wineboot failed"
}
wineserver -w

step "test keys, a second CA and the signed release"
KEYS=$(bash scripts/make-test-keys.sh "$RUN/keys")
rm -rf "$RUN/other-ca" "$RUN/release"
bash scripts/make-test-ca.sh "$RUN/other-ca" >/dev/null
mkdir -p "$RUN/release"
# The probe program stands in for the installer, so the suite can see it started.
installer=orvex-setup-$RELEASE_VERSION.exe
cp "$PROBE" "$RUN/release/$installer"
comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$installer" "$RELEASE_VERSION")
minisign -S -s "$KEYS/minisign.key" -m "$RUN/release/$installer" -x "$RUN/release/$installer.minisig" \
  -t "$comment" >/dev/null
cat >"$RUN/release/latest.json" <<JSON
{
  "version": "$RELEASE_VERSION",
  "notes": "测试版本 $RELEASE_VERSION",
  "pub_date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "platforms": {
    "windows-x86_64-nsis": { "url": "$installer", "signature": "$(base64 -w0 "$RUN/release/$installer.minisig")" }
  }
}
JSON
# A larger file for the transport's progress, size limit and cancellation (not a multiple of its reads).
head -c $((3 * 1024 * 1024 + 123)) /dev/urandom >"$RUN/release/payload.bin"

step "start the sandbox with TLS"
start_tls_sandbox "$SANDBOX" "$KEYS" "$RUN/release" "$RUN/sandbox.log"
curl -fsS --retry 20 --retry-connrefused --retry-delay 1 --cacert "$KEYS/ca.pem" \
  "https://127.0.0.1:$tls_port/updates/windows/latest.json" >/dev/null || fail "the sandbox does not answer over TLS"

step "Windows suites under Wine"
ORVEX_TEST_TLS_ORIGIN=https://localhost:$tls_port
ORVEX_TEST_HTTP_ORIGIN=http://127.0.0.1:$http_port
ORVEX_TEST_CA=$(windows_path "$KEYS/ca.pem")
ORVEX_TEST_OTHER_CA=$(windows_path "$RUN/other-ca/ca.pem")
ORVEX_TEST_PUBKEY=$(cat "$KEYS/pubkey.b64")
ORVEX_TEST_RELEASES=$(windows_path "$RUN/release")
ORVEX_TEST_RELEASE_VERSION=$RELEASE_VERSION
export ORVEX_TEST_TLS_ORIGIN ORVEX_TEST_HTTP_ORIGIN ORVEX_TEST_CA ORVEX_TEST_OTHER_CA ORVEX_TEST_PUBKEY \
  ORVEX_TEST_RELEASES ORVEX_TEST_RELEASE_VERSION
# One server for every suite, instead of one started (and stopped) per test executable. Wine's own
# background processes start with the first program: started here, they hold none of ctest's
# output pipes open (ctest would wait for them to the timeout).
wineserver -p
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
ctest --test-dir "$BUILD" --output-on-failure --timeout 300

step "Windows stage passed"
