# Sourced by the test scripts: the CMake options of the shell's test build, so that every script
# configures it the same way and none of them rebuilds what another has built.
# Needs SERVICE_PORT and KEYS (the folder of scripts/make-test-keys.sh) set by the caller.
bash "$(dirname "${BASH_SOURCE[0]}")/make-test-keys.sh" "$KEYS" >/dev/null
TEST_BUILD_OPTIONS=(
  -DORVEX_TEST_BUILD=ON -DORVEX_TRUST_DEV_ORIGIN=ON
  -DORVEX_SERVICE_ORIGIN="http://127.0.0.1:${SERVICE_PORT}"
  # The update journeys need the updater to trust the test CA and release key: compiled in.
  -DORVEX_UPDATE_ENDPOINT="https://127.0.0.1:$((SERVICE_PORT + 1))/updates/windows/latest.json"
  -DORVEX_UPDATE_PUBKEY="$(cat "$KEYS/pubkey.b64")" -DORVEX_EXTRA_CA_FILE="$KEYS/ca.pem"
  # The sandbox's cashier page (TLS port, test CA certificate) is framed like a provider's.
  -DORVEX_TEST_FRAME_ORIGINS="https://127.0.0.1:$((SERVICE_PORT + 1))" -DORVEX_TEST_FRAME_CERT_FILE="$KEYS/server.pem"
  -DORVEX_PAY_GATEWAY_HOSTS="127.0.0.1:$((SERVICE_PORT + 1))"
  # Sources compile in batches of eight: the JSON, HTTP and GoogleTest templates every file uses
  # are compiled once per batch instead of once per file: a cold build does less than half the work.
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
)
