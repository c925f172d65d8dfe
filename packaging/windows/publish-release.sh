#!/usr/bin/env bash
# Signs an installer and writes the release manifest beside it: what a server publishes under
# /updates/windows/ (latest.json and the installer it names).
#   packaging/windows/publish-release.sh VERSION INSTALLER --key SECRET_KEY_FILE --pubkey PUBLIC_KEY_FILE
#                                        --out DIR [--base-url URL]
# The signature's trusted comment carries "version:VERSION", which the updater requires to match the
# manifest. Without --base-url the manifest names the installer by its bare file name (the sandbox
# serves that from the listener that was asked). Env RELEASE_NOTES replaces the default notes.
set -euo pipefail
usage() {
  echo "usage: $0 VERSION INSTALLER --key SECRET_KEY_FILE --pubkey PUBLIC_KEY_FILE --out DIR [--base-url URL]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
version=$1
installer=$2
shift 2
key= pubkey= out= base_url=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --key) key=$2 ;;
    --pubkey) pubkey=$2 ;;
    --out) out=$2 ;;
    --base-url) base_url=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$key" ] && [ -n "$pubkey" ] && [ -n "$out" ] || usage
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] || { echo "not a version: $version" >&2; exit 2; }
for file in "$installer" "$key" "$pubkey"; do
  [ -f "$file" ] || { echo "no such file: $file" >&2; exit 1; }
done
command -v minisign >/dev/null || { echo "minisign is not installed (apt-get install minisign)" >&2; exit 1; }

mkdir -p "$out"
name=$(basename "$installer")
if [ "$(realpath "$installer")" != "$(realpath -m "$out/$name")" ]; then
  cp "$installer" "$out/$name"
fi
rm -f "$out/$name.minisig"
comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$name" "$version")
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" -t "$comment" >/dev/null
# A secret key that does not belong to the public key the client was built with would publish a
# release no client accepts.
if ! minisign -V -q -p "$pubkey" -m "$out/$name" -x "$out/$name.minisig" >/dev/null; then
  echo "the signature does not verify with $pubkey: the two keys are not a pair" >&2
  rm -f "$out/$name.minisig"
  exit 1
fi

url=${base_url:+${base_url%/}/}$name
VERSION=$version URL=$url SIGNATURE=$(base64 -w0 "$out/$name.minisig") NOTES=${RELEASE_NOTES:-澜岳电竞 $version} \
  python3 - "$out/latest.json" <<'PY'
import datetime, json, os, sys
manifest = {
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"windows-x86_64-nsis": {"url": os.environ["URL"], "signature": os.environ["SIGNATURE"]}},
}
tmp = sys.argv[1] + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
os.replace(tmp, sys.argv[1])
PY
echo "$out/latest.json"
