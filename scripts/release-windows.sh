#!/usr/bin/env bash
# Makes a Windows release: the release build of the client, its installer, the installer's minisign
# signature and the release manifest.
#   scripts/release-windows.sh VERSION --key SECRET_KEY_FILE --pubkey PUBLIC_KEY_FILE --out DIR
#                              [--service-origin URL] [--base-url URL]
# SECRET_KEY_FILE and PUBLIC_KEY_FILE are minisign key files (the secret one may be unencrypted; an
# encrypted one asks for its password). The public key is compiled into the client, which accepts
# only installers it verifies. --service-origin is the HTTPS origin compiled in (default the
# sandbox's TLS origin, https://127.0.0.1:8781); the update manifest is read from
# ORIGIN/updates/windows/latest.json. --base-url is where the installer will be served (default
# ORIGIN/updates/windows).
# DIR then holds latest.json, orvex-setup-VERSION.exe and its .minisig: publish the first two under
# /updates/windows/ (the sandbox's --releases DIR serves the folder as it is).
# Environment: ORVEX_RELEASE_BUILD_DIR (default build/windows-release), ORVEX_JOBS (default 2),
# RELEASE_NOTES (the manifest's notes).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

usage() {
  echo "usage: $0 VERSION --key SECRET_KEY_FILE --pubkey PUBLIC_KEY_FILE --out DIR [--service-origin URL] [--base-url URL]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
version=$1
shift
key= pubkey= out= origin=https://127.0.0.1:8781 base_url=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --key) key=$2 ;;
    --pubkey) pubkey=$2 ;;
    --out) out=$2 ;;
    --service-origin) origin=${2%/} ;;
    --base-url) base_url=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$key" ] && [ -n "$pubkey" ] && [ -n "$out" ] || usage
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] || { echo "not a version: $version" >&2; exit 2; }
[[ $origin =~ ^https://[^/]+$ ]] || { echo "the service origin must be https://HOST[:PORT]: $origin" >&2; exit 2; }
base_url=${base_url:-$origin/updates/windows}
for file in "$key" "$pubkey"; do
  [ -f "$file" ] || { echo "no such file: $file" >&2; exit 1; }
done
key=$(realpath "$key")
pubkey=$(realpath "$pubkey")
mkdir -p "$out"
out=$(realpath "$out")
BUILD=${ORVEX_RELEASE_BUILD_DIR:-$ROOT/build/windows-release}
export ORVEX_JOBS=${ORVEX_JOBS:-2}
step() { printf '\n==== %s (%s) ====\n' "$*" "$(date +%T)"; }

step "release build $version for $origin"
# Everything a test build may have left in the cache is set again; the release guard refuses the rest.
env -u ORVEX_UI_DIST ORVEX_WINDOWS_BUILD_DIR="$BUILD" ORVEX_WINDOWS_TARGETS=orvex-client \
  bash scripts/build-windows.sh -DORVEX_RELEASE=ON -DORVEX_VERSION="$version" \
  -DORVEX_SERVICE_ORIGIN="$origin" -DORVEX_UPDATE_ENDPOINT="$origin/updates/windows/latest.json" \
  -DORVEX_UPDATE_PUBKEY="$(base64 -w0 "$pubkey")" -DORVEX_BUILD_TESTS=OFF -DORVEX_TEST_BUILD=OFF \
  -DORVEX_TRUST_DEV_ORIGIN=OFF -DORVEX_EXTRA_CA_FILE= -DORVEX_UI_DIST= -DORVEX_TEST_FRAME_ORIGINS= \
  -DORVEX_TEST_FRAME_CERT_FILE= -DORVEX_PAY_GATEWAY_HOSTS=
built=$(/usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1])
print(next(st.entries[b"ProductVersion"].decode() for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo"
           for st in fi.StringTable))' "$BUILD/orvex-client.exe")
[ "$built" = "$version" ] || { echo "the build says version $built, not $version" >&2; exit 1; }

step "installer"
installer=$out/orvex-setup-$version.exe
bash packaging/windows/build-installer.sh "$version" "$BUILD" "$installer" >/dev/null

step "signature and manifest"
bash packaging/windows/publish-release.sh "$version" "$installer" --key "$key" --pubkey "$pubkey" --out "$out" \
  --base-url "$base_url" >/dev/null
echo "release $version in $out: latest.json, $(basename "$installer") ($(stat -c %s "$installer") bytes)"
