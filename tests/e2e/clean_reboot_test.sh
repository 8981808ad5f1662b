#!/usr/bin/env bash
# Deletion at restart end to end, in a fresh prefix of its own (the restart runs every
# pending operation of the prefix): a file held open by another process keeps the core's
# clean from deleting its folder, so the clean registers the folder for restart; the
# restart (`wineboot -r`) then removes the whole folder and nothing beside it.
# Usage: clean_reboot_test.sh <quellary-core.exe> <qy_win32_tests.exe>
set -euo pipefail
core="$(realpath "$1")"
holder_exe="$(realpath "$2")"
bin="$(dirname "$core")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_env="$here/../../scripts/wine-env"

export QY_WINE_ROOT="$(dirname "$bin")/wine-clean-reboot" QY_WINE_BIN="$bin"
if [[ -d "$QY_WINE_ROOT/prefix" ]]; then
  (source "$wine_env" && qy_wine_server_stop)
fi
rm -rf "$QY_WINE_ROOT"
# shellcheck source=scripts/wine-env
source "$wine_env"
qy_wine_prefix_ensure
qy_wine_server_start
holder_pid=""
# The prefix is kept after a failure, for a look inside; a passing run removes it.
finish() {
  local rc=$?
  [[ -n "$holder_pid" ]] && kill "$holder_pid" 2>/dev/null || true
  qy_wine_server_stop
  if [[ $rc -eq 0 ]]; then
    cd / && rm -rf "$QY_WINE_ROOT"
  fi
}
trap finish EXIT
sandbox="$WINEPREFIX/drive_c/sandbox"
cd "$sandbox"

mkdir -p "$sandbox/Vendor/sub/deeper"
echo loose >"$sandbox/Vendor/loose.txt"
echo held >"$sandbox/Vendor/sub/held.dat"
echo deep >"$sandbox/Vendor/sub/deeper/more.txt"
echo alive >"$sandbox/canary.txt"

# The test program plays the process that holds the file (without delete sharing).
wine "$(qy_wine_bin_path "$holder_exe")" --qy-deleter-child hold 'C:\sandbox\Vendor\sub\held.dat' \
  </dev/null >/dev/null 2>&1 &
holder_pid=$!
sleep 3

output="$(wine "$(qy_wine_bin_path "$core")" 2>/dev/null <<'IN'
{"type":"invoke","id":1,"cmd":"qy_clean_leftovers","args":{"appName":"Vendor","items":[{"id":"fs:C:\\sandbox\\Vendor","kind":"directory","path":"C:\\sandbox\\Vendor","valueName":null,"sizeBytes":10,"confidence":"high","reason":"r","selected":true}],"permanent":true,"scheduleRebootOnLock":true}}
IN
)"

failed=0
expected='{"type":"resolve","id":1,"value":{"removedCount":0,"scheduledRebootCount":1,"freedBytes":0,"backupDir":null,"failed":[]}}'
if [[ "$output" != "$expected" ]]; then
  echo "clean answered: $output"
  echo "expected:       $expected"
  failed=1
fi
[[ ! -e "$sandbox/Vendor/loose.txt" && ! -e "$sandbox/Vendor/sub/deeper" ]] ||
  { echo "what was free to go was not deleted at once"; failed=1; }
[[ -e "$sandbox/Vendor/sub/held.dat" ]] || { echo "the held file went before the restart"; failed=1; }

kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=""

wineboot -r </dev/null >/dev/null 2>&1

[[ ! -e "$sandbox/Vendor" ]] || { echo "the restart left: $(find "$sandbox/Vendor")"; failed=1; }
[[ "$(cat "$sandbox/canary.txt" 2>/dev/null)" == alive ]] || { echo "the canary beside the folder is gone"; failed=1; }
exit "$failed"
