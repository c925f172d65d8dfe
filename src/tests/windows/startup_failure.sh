#!/bin/sh
# The Windows shell where no WebView2 runtime is installed (Wine has none): it must end with a
# failure status and the start-up failure text on standard error, show no dialog (a dialog would
# keep the process waiting) and leave no process of its own behind.
#   startup_failure.sh PATH/orvex-client.exe   (WINEPREFIX set by the caller)
exe=$1
status=0
err=$(WINEDEBUG=-all timeout 120 wine "$exe" 2>&1 >/dev/null) || status=$?
if [ "$status" -eq 0 ]; then echo "exited with status 0"; exit 1; fi
if [ "$status" -eq 124 ]; then echo "still running after 120 s (waiting on a dialog?)"; exit 1; fi
printf '%s\n' "$err" | grep -q '^启动澜岳电竞失败：.*WebView2' || { echo "unexpected standard error: $err"; exit 1; }
if timeout 30 sh -c 'winedbg --command "info proc" 2>/dev/null' | grep -qi 'orvex-client'; then
  echo "an orvex-client process is still running"; exit 1
fi
echo "start-up failure reported: $err"
