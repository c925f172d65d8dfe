#!/usr/bin/env bash
# Builds the installer (installer.nsi, Debian's nsis) around a built client.
#   packaging/windows/build-installer.sh VERSION APP_DIR OUT_FILE [--test]
# APP_DIR holds orvex-client.exe and WebView2Loader.dll. --test makes a test installer, which skips
# the WebView2 check when ORVEX_TEST_SKIP_WEBVIEW2_CHECK=1 is in its environment (Wine has no
# runtime); a release never passes it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -lt 3 ] || [ $# -gt 4 ] || { [ $# -eq 4 ] && [ "$4" != --test ]; }; then
  echo "usage: $0 VERSION APP_DIR OUT_FILE [--test]" >&2
  exit 2
fi
version=$1
app_dir=$(cd "$2" && pwd)
out=$3
if ! [[ $version =~ ^([0-9]+\.[0-9]+\.[0-9]+)(-[0-9A-Za-z.-]+)?$ ]]; then
  echo "not a version: $version" >&2
  exit 2
fi
# The version resource takes four numbers; a pre-release shares its release's.
vi_version=${BASH_REMATCH[1]}.0
for file in orvex-client.exe WebView2Loader.dll; do
  [ -f "$app_dir/$file" ] || { echo "no $file in $app_dir" >&2; exit 1; }
done
for tool in makensis icotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
convert=$(command -v convert-im6.q16 || command -v convert) || { echo "ImageMagick is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The executable's icon sizes, from the same picture.
images=()
for size in 16 24 32 48 64 256; do
  "$convert" "$root/src/app/resources/icon.png" -resize "${size}x${size}" -depth 8 "PNG32:$work/icon-$size.png"
  images+=("--raw=$work/icon-$size.png")
done
icotool -c -o "$work/installer.ico" "${images[@]}"

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
defines=(-DVERSION="$version" -DVI_VERSION="$vi_version" -DAPP_DIR="$app_dir" -DICON="$work/installer.ico"
         -DOUTFILE="$out")
[ $# -eq 4 ] && defines+=(-DTEST_INSTALLER)
makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$here/installer.nsi"
echo "$out"
