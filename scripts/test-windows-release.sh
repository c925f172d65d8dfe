#!/usr/bin/env bash
# The Windows release stage: real installers of two versions of the client, under Wine in a fresh
# prefix, beside a sandbox that publishes the newer one, signed, over TLS.
#   install (and the installer's WebView2 check) -> refused updates -> the update, end to end ->
#   an update while the client runs -> uninstall
# The clients are test builds (they trust the sandbox's test CA); the installers are test installers,
# which skip the WebView2 check when ORVEX_TEST_SKIP_WEBVIEW2_CHECK=1 (Wine has no runtime). The
# update runs through update_driver, which calls the bridge's update commands as an installed
# client's page does.
#   scripts/test-windows-release.sh
# Environment:
#   ORVEX_WINDOWS_RELEASE_TEST_DIR  work folder (default build/windows-release-test); the cross build
#                                   in app/ is kept between runs, run/ is made anew
#   ORVEX_SANDBOX_BIN               a Linux build of orvex-sandbox; else one is built in
#                                   ORVEX_SANDBOX_BUILD_DIR (default build/sandbox-win)
#   ORVEX_UI_DIST                   embed this UI build instead of building ui/
#   ORVEX_JOBS                      parallel compile jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-test-common.sh
ROOT=$PWD
WORK=${ORVEX_WINDOWS_RELEASE_TEST_DIR:-$ROOT/build/windows-release-test}
RUN=$WORK/run
export ORVEX_JOBS=${ORVEX_JOBS:-2}
# Wine turns the command line into UTF-16 with the locale's character set; the install path is Chinese.
export LANG=C.UTF-8
unset LC_ALL
OLD=1.0.0
NEW=1.0.1
PRODUCT=澜岳电竞
APP_ID=cn.orvexesports.user
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\cn.orvexesports.user'
WEBVIEW2_KEY='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

step() { printf '\n==== %s (%s) ====\n' "$*" "$(date +%T)"; }
fail() {
  echo "test-windows-release: $*" >&2
  exit 1
}
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: one named expectation; the stage goes on after a failure
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $what"
  else
    failed=$((failed + 1))
    echo "not ok - $what"
  fi
}
now_ms() { date +%s%3N; }
seconds_since() { awk -v a="$1" -v b="$(now_ms)" 'BEGIN { printf "%.1f", (b - a) / 1000 }'; }

sandbox_pid=
xvfb_pid=
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

for tool in wine wineboot wineserver makensis minisign openssl curl Xvfb x86_64-w64-mingw32-gcc; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup.sh)"
done
/usr/bin/python3 -c 'import pefile' 2>/dev/null || fail "python3-pefile is missing (run scripts/setup.sh)"
rm -rf "$RUN"
mkdir -p "$RUN"

step "test keys"
KEYS=$(bash scripts/make-test-keys.sh "$RUN/keys")
mkdir -p "$RUN/other-key"
minisign -G -W -p "$RUN/other-key/minisign.pub" -s "$RUN/other-key/minisign.key" >/dev/null

# --- Builds --------------------------------------------------------------------------------------
APP_BUILD=$WORK/app
build_client() {  # build_client VERSION DEST [more targets]: a test build of the client, copied to DEST
  local version=$1 dest=$2
  shift 2
  ORVEX_WINDOWS_BUILD_DIR=$APP_BUILD ORVEX_WINDOWS_TARGETS="orvex-client $*" bash scripts/build-windows.sh \
    -DORVEX_BUILD_TESTS=ON -DORVEX_SHELL_APP=ON -DORVEX_VERSION="$version" -DORVEX_UI_DIST="${ORVEX_UI_DIST:-}" \
    -DORVEX_EXTRA_CA_FILE="$(windows_path "$KEYS/ca.pem")" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
  mkdir -p "$dest"
  cp "$APP_BUILD/orvex-client.exe" "$APP_BUILD/WebView2Loader.dll" "$dest/"
}
step "cross build $OLD with the update driver"
build_client "$OLD" "$RUN/app-$OLD" update_driver
DRIVER=$APP_BUILD/src/update/tests/windows/update_driver.exe
[ -f "$DRIVER" ] || fail "the build made no $DRIVER"
step "cross build $NEW"
build_client "$NEW" "$RUN/app-$NEW"
x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o "$RUN/running_client.exe" packaging/windows/tests/running_client.c

step "installers"
OLD_INSTALLER=$RUN/installers/orvex-setup-$OLD.exe
NEW_INSTALLER=$RUN/installers/orvex-setup-$NEW.exe
bash packaging/windows/build-installer.sh "$OLD" "$RUN/app-$OLD" "$OLD_INSTALLER" --test >/dev/null
bash packaging/windows/build-installer.sh "$NEW" "$RUN/app-$NEW" "$NEW_INSTALLER" --test >/dev/null
mkdir -p "$RUN/app-stand-in"
cp "$RUN/running_client.exe" "$RUN/app-stand-in/orvex-client.exe"
cp "$RUN/app-$NEW/WebView2Loader.dll" "$RUN/app-stand-in/"
STAND_IN_INSTALLER=$RUN/installers/orvex-setup-stand-in.exe
bash packaging/windows/build-installer.sh "$OLD" "$RUN/app-stand-in" "$STAND_IN_INSTALLER" --test >/dev/null

step "sandbox (Linux build)"
linux_sandbox
RELEASE=$RUN/release
mkdir -p "$RELEASE"
start_tls_sandbox "$SANDBOX" "$KEYS" "$RELEASE" "$RUN/sandbox.log"
ORIGIN=https://localhost:$tls_port
ENDPOINT=$ORIGIN/updates/windows/latest.json

# --- Wine ------------------------------------------------------------------------------------------
step "fresh Wine prefix on a private X display"
# The passive installer shows its progress window, so Wine needs a display.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RUN/display" 2>"$RUN/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$RUN/display" ] && break; sleep 0.1; done
[ -s "$RUN/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$RUN/display")
export WINEPREFIX=$RUN/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >"$RUN/wineboot.log" 2>&1 || { cat "$RUN/wineboot.log" >&2; fail "wineboot failed"; }
wineserver -w
LOCAL_WIN=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
LOCAL=$(winepath -u "$LOCAL_WIN" 2>/dev/null)
TEMP_DIR=$(winepath -u "$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
PROGRAMS=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')" 2>/dev/null)/Microsoft/Windows/Start\ Menu/Programs
INSTALL=$LOCAL/Programs/$PRODUCT
INSTALL_WIN="$LOCAL_WIN\\Programs\\$PRODUCT"
DATA=$LOCAL/$APP_ID
wineserver -w
[ -d "$LOCAL" ] && [ -d "$TEMP_DIR" ] || fail "no Local AppData or temporary folder in the prefix ($LOCAL_WIN)"

# Runs a Windows program and waits until every program it started has ended too.
run_wine() {
  local status=0
  timeout 600 wine "$@" </dev/null || status=$?
  timeout 600 wineserver -w
  return "$status"
}
# Exit status of the installer (and of what it started).
install_status() {
  local status=0
  run_wine "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}
exe_version() {
  /usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1], fast_load=False)
print(next(st.entries[b"ProductVersion"].decode() for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo"
           for st in fi.StringTable))' "$1" 2>/dev/null || echo none
}
# The uninstall entry's values as NAME=VALUE lines (none when the key is missing).
uninstall_entry() {
  rm -f "$RUN/entry.reg"
  wine reg export "$UNINSTALL_KEY" "$(windows_path "$RUN/entry.reg")" /y >/dev/null 2>&1 || return 0
  wineserver -w
  /usr/bin/python3 - "$RUN/entry.reg" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
for line in text.splitlines():
    m = re.match(r'^"([^"]+)"=(.*)$', line)
    if not m:
        continue
    value = m.group(2)
    if value.startswith('"'):
        value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    elif value.startswith("dword:"):
        value = str(int(value[6:], 16))
    print(f"{m.group(1)}={value}")
PY
}
entry_value() { uninstall_entry | sed -n "s/^$1=//p"; }
tree_digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) 2>/dev/null | sha256sum; }
leftover_installers() { find "$TEMP_DIR" -maxdepth 1 -name 'orvex-update-*' 2>/dev/null | wc -l; }

# --- Install ---------------------------------------------------------------------------------------
step "the installer's WebView2 check"
# Without the runtime the installer ends before writing anything; the runtime's documented per-user
# key with a real version lets it through.
while read -r case pv expected <&3; do
  [ "$pv" = - ] || wine reg add "$WEBVIEW2_KEY" /v pv /t REG_SZ /d "$pv" /f >/dev/null 2>&1
  wineserver -w
  started=$(now_ms)
  status=$(install_status "$OLD_INSTALLER" /S)
  [ "$case" = accepted ] && install_seconds=$(seconds_since "$started")
  check "WebView2 $case (pv $pv): installer exit status $expected" test "$status" = "$expected"
  if [ "$case" != accepted ]; then
    check "WebView2 $case: nothing installed" test ! -e "$INSTALL" -a -z "$(uninstall_entry)"
  fi
done 3<<'CASES'
absent - 3
unset 0.0.0.0 3
accepted 120.0.2210.144 0
CASES
wine reg delete "$WEBVIEW2_KEY" /f >/dev/null 2>&1
wineserver -w
# Every later run goes through the test installers' bypass instead.
export ORVEX_TEST_SKIP_WEBVIEW2_CHECK=1

step "install $OLD (silent)"
for file in orvex-client.exe WebView2Loader.dll uninstall.exe installed-by.txt; do
  check "installed $file" test -f "$INSTALL/$file"
done
check "the marker says nsis" test "$(tr -d '\r\n' <"$INSTALL/installed-by.txt" 2>/dev/null)" = nsis
check "the Start-menu shortcut" test -f "$PROGRAMS/$PRODUCT.lnk"
check "the installed executable is $OLD" test "$(exe_version "$INSTALL/orvex-client.exe")" = "$OLD"
uninstall_entry >"$RUN/entry.txt"
while IFS='|' read -r name expected <&3; do
  check "uninstall entry $name" grep -qxF "$name=$expected" "$RUN/entry.txt"
done 3<<ENTRY
DisplayName|$PRODUCT
DisplayVersion|$OLD
Publisher|$PRODUCT
DisplayIcon|$INSTALL_WIN\\orvex-client.exe,0
InstallLocation|$INSTALL_WIN
UninstallString|"$INSTALL_WIN\\uninstall.exe"
QuietUninstallString|"$INSTALL_WIN\\uninstall.exe" /S
ENTRY
size=$(sed -n 's/^EstimatedSize=//p' "$RUN/entry.txt")
exe_kib=$(( $(stat -c %s "$INSTALL/orvex-client.exe") / 1024 ))
check "uninstall entry EstimatedSize ($size KiB) covers the program" test "${size:-0}" -ge "$exe_kib"

status=0
startup_error=$(timeout 120 wine "$INSTALL/orvex-client.exe" 2>&1 >/dev/null) || status=$?
wineserver -w
check "the installed client ran and reported its start-up failure (status $status)" \
  test "$status" = 1 -a "${startup_error#启动澜岳电竞失败：}" != "$startup_error"

# The user's data: a remembered login and web view data that no installer run may touch.
mkdir -p "$DATA/EBWebView/Default"
head -c 700 /dev/urandom >"$DATA/remembered-login.bin"
head -c 5000 /dev/urandom >"$DATA/EBWebView/Default/Local State"
data_digest=$(tree_digest "$DATA")

# --- Refused updates ------------------------------------------------------------------------------
driver() {  # driver REPORT [--restart]: version $OLD's update, as the installed client
  local report=$1
  shift
  local status=0
  timeout 600 wine "$DRIVER" --version "$OLD" --endpoint "$ENDPOINT" --pubkey "$(cat "$KEYS/pubkey.b64")" \
    --ca "$(windows_path "$KEYS/ca.pem")" --as "$INSTALL_WIN\\orvex-client.exe" "$@" >"$report" 2>"$report.err" </dev/null ||
    status=$?
  return "$status"
}
report_field() { /usr/bin/python3 -c 'import json, sys
value = json.load(open(sys.argv[1]))
for key in sys.argv[2:]:
    value = value.get(key) if isinstance(value, dict) else None
print(json.dumps(value, ensure_ascii=False) if not isinstance(value, str) else value)' "$@" 2>/dev/null; }

step "refused updates"
# Each case publishes version $NEW's real installer, spoiled one way, and must never reach it.
publish_spoiled() {
  local case=$1 name=orvex-setup-$NEW.exe
  rm -rf "$RELEASE"/*
  case $case in
    changed)
      bash packaging/windows/publish-release.sh "$NEW" "$NEW_INSTALLER" --key "$KEYS/minisign.key" \
        --pubkey "$KEYS/minisign.pub" --out "$RELEASE" --base-url "$ORIGIN/updates/windows" >/dev/null
      # One byte flipped after signing, in the middle of the compressed payload.
      /usr/bin/python3 - "$RELEASE/$name" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x01
open(sys.argv[1], "wb").write(data)
PY
      ;;
    other-key)
      bash packaging/windows/publish-release.sh "$NEW" "$NEW_INSTALLER" --key "$RUN/other-key/minisign.key" \
        --pubkey "$RUN/other-key/minisign.pub" --out "$RELEASE" --base-url "$ORIGIN/updates/windows" >/dev/null
      ;;
    other-version)
      # A genuine older installer offered as a newer version: its signature names the version it is.
      local offered=1.0.2
      bash packaging/windows/publish-release.sh "$offered" "$NEW_INSTALLER" --key "$KEYS/minisign.key" \
        --pubkey "$KEYS/minisign.pub" --out "$RELEASE" --base-url "$ORIGIN/updates/windows" >/dev/null
      comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$name" "$NEW")
      minisign -S -s "$KEYS/minisign.key" -m "$RELEASE/$name" -x "$RELEASE/$name.minisig" -t "$comment" >/dev/null
      /usr/bin/python3 - "$RELEASE/latest.json" "$(base64 -w0 "$RELEASE/$name.minisig")" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
manifest["platforms"]["windows-x86_64-nsis"]["signature"] = sys.argv[2]
json.dump(manifest, open(sys.argv[1], "w"), ensure_ascii=False)
PY
      ;;
  esac
}
while IFS='|' read -r case reason <&3; do
  publish_spoiled "$case"
  status=0
  driver "$RUN/refused-$case.json" --restart || status=$?
  wineserver -w
  check "$case: the driver reports a refusal (status $status)" test "$status" = 3
  check "$case: refused as: $reason" grep -qF "$reason" "$RUN/refused-$case.json"
  check "$case: no install step" test "$(report_field "$RUN/refused-$case.json" install)" = null
  check "$case: nothing left in the temporary folder" test "$(leftover_installers)" = 0
  check "$case: $OLD is still installed" test "$(exe_version "$INSTALL/orvex-client.exe")" = "$OLD" -a \
    "$(entry_value DisplayVersion)" = "$OLD"
done 3<<'CASES'
changed|the installer does not match its signature
other-key|another key
other-version|signed version 1.0.1 does not match the offered version 1.0.2
CASES

# --- The update --------------------------------------------------------------------------------------
step "update $OLD -> $NEW: check, download, verify, passive install with restart"
rm -rf "${RELEASE:?}"/*
bash packaging/windows/publish-release.sh "$NEW" "$NEW_INSTALLER" --key "$KEYS/minisign.key" \
  --pubkey "$KEYS/minisign.pub" --out "$RELEASE" --base-url "$ORIGIN/updates/windows" >/dev/null
installer_bytes=$(stat -c %s "$NEW_INSTALLER")
started=$(now_ms)
status=0
# Wine's module-load trace reaches this file from every process the driver starts and theirs in
# turn (the installer, the restarted client), which have no standard handles of their own.
WINEDEBUG=-all,+loaddll driver "$RUN/update.json" --restart || status=$?
# The installer and the client it restarts run on after the driver has ended.
timeout 600 wineserver -w
update_seconds=$(seconds_since "$started")
cat "$RUN/update.json"
check "the driver started the installer and was told to end (status $status)" test "$status" = 0
check "offered $NEW" test "$(report_field "$RUN/update.json" check value version)" = "$NEW"
check "download events in order, then the answer" \
  test "$(report_field "$RUN/update.json" download sequence)" = '["Started", "Progress", "Finished", "answer"]'
check "Started names the installer's length" \
  test "$(report_field "$RUN/update.json" download started contentLength)" = "$installer_bytes"
check "progress adds up to the installer" test "$(report_field "$RUN/update.json" download progressBytes)" = "$installer_bytes"
check "install is not answered: the process ends" test "$(report_field "$RUN/update.json" install answer)" = withheld
check "the installed executable is now $NEW" test "$(exe_version "$INSTALL/orvex-client.exe")" = "$NEW"
check "the uninstall entry says $NEW" test "$(entry_value DisplayVersion)" = "$NEW"
check "the marker is still there" test -f "$INSTALL/installed-by.txt"
# The one installer the update wrote (it cannot remove itself): where the refusals left none.
check "the installer was written to the temporary folder" test "$(leftover_installers)" = 1
check "the user's data is unchanged" test "$(tree_digest "$DATA")" = "$data_digest"
# Wine writes a module's path with its non-ASCII characters as \XXXX.
traced_path=$(/usr/bin/python3 -c 'import sys
print("".join(c if ord(c) < 128 else "\\%04x" % ord(c) for c in sys.argv[1].replace("\\", "\\\\")))' \
  "$INSTALL_WIN\\orvex-client.exe")
check "the restart started the installed client" grep -qF "Loaded L\"$traced_path\"" "$RUN/update.json.err"

# --- A running client -----------------------------------------------------------------------------
step "update while the client runs"
# A stand-in holds the installed executable and owns a window of the client's class; the installer
# must wait, ask it to close, and then replace the file.
status=$(install_status "$STAND_IN_INSTALLER" /S --update)
check "the stand-in is installed (status $status)" test "$status" = 0
export ORVEX_STAND_IN_RECORD
ORVEX_STAND_IN_RECORD=$(windows_path "$RUN/stand-in.txt")
wine "$INSTALL/orvex-client.exe" >/dev/null 2>&1 &
stand_in=$!
for _ in $(seq 600); do grep -q ready "$RUN/stand-in.txt" 2>/dev/null && break; sleep 0.1; done
check "the stand-in runs" grep -q ready "$RUN/stand-in.txt"
# The user removed the shortcut: an update leaves it removed.
rm -f "$PROGRAMS/$PRODUCT.lnk"
status=$(install_status "$NEW_INSTALLER" /S --update)
wait "$stand_in" || true
check "the installer finished (status $status)" test "$status" = 0
check "the installer asked the running client to close" grep -qx closed "$RUN/stand-in.txt"
check "the installed executable is $NEW again" test "$(exe_version "$INSTALL/orvex-client.exe")" = "$NEW"
check "the removed shortcut stays removed" test ! -e "$PROGRAMS/$PRODUCT.lnk"
unset ORVEX_STAND_IN_RECORD

# --- Uninstall ------------------------------------------------------------------------------------
step "uninstall (silent, keeping the user's data)"
run_wine "$INSTALL/uninstall.exe" /S >/dev/null 2>&1 || true
check "the install folder is gone" test ! -e "$INSTALL"
check "the uninstall entry is gone" test -z "$(uninstall_entry)"
check "the user's data is kept" test "$(tree_digest "$DATA")" = "$data_digest"

step "reinstall, then uninstall with --remove-user-data"
status=$(install_status "$NEW_INSTALLER" /S)
check "reinstalled (status $status)" test "$status" = 0 -a -f "$INSTALL/orvex-client.exe"
check "a new install makes the shortcut again" test -f "$PROGRAMS/$PRODUCT.lnk"
run_wine "$INSTALL/uninstall.exe" /S --remove-user-data >/dev/null 2>&1 || true
check "the install folder is gone" test ! -e "$INSTALL"
check "the shortcut is gone" test ! -e "$PROGRAMS/$PRODUCT.lnk"
check "the uninstall entry is gone" test -z "$(uninstall_entry)"
check "the user's data is gone" test ! -e "$DATA"

step "figures"
echo "installer size: $installer_bytes bytes ($(( installer_bytes / 1024 )) KiB); program: $(stat -c %s "$RUN/app-$NEW/orvex-client.exe") bytes"
echo "silent install under Wine: ${install_seconds:-?} s; update from the check to the restarted client's end: $update_seconds s"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
