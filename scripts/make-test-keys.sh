#!/usr/bin/env bash
# Makes the test build's update trust material, once: a local test CA with the sandbox's TLS
# server certificate (scripts/make-test-ca.sh) and a minisign key pair for signing test
# releases. Existing material is kept while it is complete and the certificates stay valid
# for another day. Test use only: a release build never takes any of it.
#   scripts/make-test-keys.sh [DIR]   (default build/test-keys)
#   -> DIR/ca.pem DIR/ca.key DIR/server.pem DIR/server.key DIR/minisign.key DIR/minisign.pub
#      DIR/pubkey.b64 (the public key in the form ORVEX_UPDATE_PUBKEY takes)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-$here/../build/test-keys}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir"

valid_for_a_day() { [ -s "$1" ] && openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1; }
if ! valid_for_a_day "$dir/ca.pem" || ! valid_for_a_day "$dir/server.pem" || [ ! -s "$dir/server.key" ] \
   || [ ! -s "$dir/ca.key" ]; then
  bash "$here/make-test-ca.sh" "$dir" >/dev/null
fi

command -v minisign >/dev/null || { echo "minisign is not installed (apt-get install minisign)" >&2; exit 1; }
if [ ! -s "$dir/minisign.key" ] || [ ! -s "$dir/minisign.pub" ]; then
  rm -f "$dir/minisign.key" "$dir/minisign.pub"
  minisign -G -W -p "$dir/minisign.pub" -s "$dir/minisign.key" >/dev/null
  chmod 600 "$dir/minisign.key"
fi
base64 -w0 "$dir/minisign.pub" >"$dir/pubkey.b64.tmp" && mv "$dir/pubkey.b64.tmp" "$dir/pubkey.b64"
echo "$dir"
