# Sourced by the Windows test stages (scripts/test-windows.sh, scripts/test-windows-release.sh);
# the caller defines fail().

# Starts the sandbox with TLS, publishing RELEASE_DIR, and waits until it listens (a bounded wait
# on its own announcement). Sets sandbox_pid, http_port and tls_port.
#   start_tls_sandbox SANDBOX KEYS_DIR RELEASE_DIR LOG
start_tls_sandbox() {
  local sandbox=$1 keys=$2 release=$3 log=$4 ports=
  "$sandbox" --sandbox --db :memory: --port 0 --tls-port 0 --tls-cert "$keys/server.pem" --tls-key "$keys/server.key" \
    --releases "$release" >"$log" 2>&1 &
  sandbox_pid=$!
  for _ in $(seq 600); do
    ports=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\) and https://127\.0\.0\.1:\([0-9]*\).*|\1 \2|p' "$log")
    [ -n "$ports" ] && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$log" >&2; fail "the sandbox ended at start"; }
    sleep 0.1
  done
  [ -n "$ports" ] || { cat "$log" >&2; fail "the sandbox did not start listening within a minute"; }
  read -r http_port tls_port <<<"$ports"
  # Wine's WinHTTP matches only DNS names of a certificate, not its IP addresses (Windows matches
  # both), so clients use the name the test certificate also carries.
  getent ahostsv4 localhost | grep -q '^127\.0\.0\.1 ' || fail "localhost does not resolve to 127.0.0.1"
}

# Wine sees the Linux file system as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The Linux sandbox the stage runs beside: ORVEX_SANDBOX_BIN, else one built in
# ORVEX_SANDBOX_BUILD_DIR (default build/sandbox-win). Sets SANDBOX.
linux_sandbox() {
  if [ -n "${ORVEX_SANDBOX_BIN:-}" ]; then
    SANDBOX=$ORVEX_SANDBOX_BIN
  else
    local build=${ORVEX_SANDBOX_BUILD_DIR:-$PWD/build/sandbox-win}
    cmake -S . -B "$build" -G Ninja -DORVEX_BUILD_SHELL=OFF -DORVEX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j "${ORVEX_JOBS:-2}" --target orvex-sandbox
    SANDBOX=$build/sandbox/orvex-sandbox
  fi
  [ -x "$SANDBOX" ] || fail "no sandbox at $SANDBOX"
}
