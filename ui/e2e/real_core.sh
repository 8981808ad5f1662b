#!/usr/bin/env bash
# The built page (ui/dist) against the real core under Wine: a fresh hardened prefix of its
# own under <work folder>, the demo program and its neighbours installed into it, then the
# browser test realCore.e2e.ts, which starts the core itself. The list's screenshot is saved
# in <work folder>; the prefix is kept after a failure, for a look inside.
# Usage: real_core.sh <quellary-core.exe> <demo_app.exe> <work folder>
set -euo pipefail
core="$(realpath "$1")"
demo="$(realpath "$2")"
mkdir -p "$3"
work="$(realpath "$3")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ui="$(dirname "$here")"
wine_env="$ui/../scripts/wine-env"
# The core and the demo program must be reachable on the q: drive.
[[ "$(dirname "$core")" == "$(dirname "$demo")" ]] || { echo "real_core.sh: $core and $demo must share a folder" >&2; exit 2; }

export TZ=UTC
QY_WINE_BIN="$(dirname "$core")"
export QY_WINE_ROOT="$work/wine" QY_WINE_BIN
if [[ -d "$QY_WINE_ROOT/prefix" ]]; then
  # shellcheck source=../../scripts/wine-env
  (source "$wine_env" && qy_wine_server_stop)
fi
rm -rf "$QY_WINE_ROOT"
# shellcheck source=../../scripts/wine-env
source "$wine_env"
qy_wine_prefix_ensure
# Started detached from this script's pipes, so Wine's services never hold the core's.
qy_wine_server_start

rc=1
test_pid=""
finish() {
  [[ -z "$test_pid" ]] || kill "$test_pid" 2>/dev/null || true
  qy_wine_server_stop
  if [[ $rc -eq 0 ]]; then
    rm -rf "$QY_WINE_ROOT"
  else
    echo "real_core.sh failed; the prefix is kept in $WINEPREFIX" >&2
  fi
}
trap finish EXIT
# A time-out's TERM must still stop the server.
trap 'exit 130' INT
trap 'exit 143' TERM

sandbox="$WINEPREFIX/drive_c/sandbox"
cd "$sandbox"
wine "$(qy_wine_bin_path "$demo")" install </dev/null

QY_REAL_CORE_WIN="$(qy_wine_bin_path "$core")"
export QY_REAL_CORE_WIN QY_REAL_CORE_CWD="$sandbox" QY_REAL_CORE_OUTPUT="$work"
cd "$ui"
# In the background so that a signal is handled at once, not when the test ends.
node_modules/.bin/vitest run --config vitest.e2e.config.ts e2e/realCore.e2e.ts </dev/null &
test_pid=$!
if wait "$test_pid"; then
  rc=0
fi
test_pid=""
exit $rc
