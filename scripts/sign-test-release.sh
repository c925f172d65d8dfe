#!/usr/bin/env bash
# Publishes a signed test release for the sandbox's --releases folder: a fake installer, its
# minisign signature (trusted comment carrying "version:VERSION") and latest.json.
#   scripts/sign-test-release.sh VERSION DIR [KEY_DIR]
# KEY_DIR (default DIR.keys, outside the published folder) holds minisign.key/minisign.pub;
# a pair is made there without a password when none exists. Set BASE_URL to write absolute
# installer URLs; by default the URL is the bare file name, which the sandbox resolves
# against the listener that serves the manifest. Prints the public key in the Base64 form
# the shell's ORVEX_UPDATE_PUBKEY takes.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 VERSION DIR [KEY_DIR]" >&2
  exit 2
fi
version=$1
dir=$2
keys=${3:-${dir%/}.keys}
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]]; then
  echo "not a version: $version" >&2
  exit 2
fi
command -v minisign >/dev/null || { echo "minisign is not installed (apt-get install minisign)" >&2; exit 1; }
mkdir -p "$dir" "$keys"
chmod 700 "$keys"

if [ ! -f "$keys/minisign.key" ]; then
  minisign -G -W -p "$keys/minisign.pub" -s "$keys/minisign.key" >/dev/null
fi

installer="orvex-setup-$version.exe"
{
  printf 'MZ'
  printf 'Orvex test installer %s\n' "$version"
  head -c 4096 /dev/urandom
} >"$dir/$installer"

comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$installer" "$version")
rm -f "$dir/$installer.minisig"
minisign -S -s "$keys/minisign.key" -m "$dir/$installer" -x "$dir/$installer.minisig" -t "$comment" >/dev/null

signature=$(base64 -w0 "$dir/$installer.minisig")
url="${BASE_URL:+${BASE_URL%/}/}$installer"
pub_date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
cat >"$dir/latest.json" <<JSON
{
  "version": "$version",
  "notes": "测试版本 $version：优化体验并修复已知问题。",
  "pub_date": "$pub_date",
  "platforms": {
    "windows-x86_64-nsis": { "url": "$url", "signature": "$signature" }
  }
}
JSON
echo "release $version in $dir ($installer)"
echo "public key (ORVEX_UPDATE_PUBKEY): $(base64 -w0 "$keys/minisign.pub")"
