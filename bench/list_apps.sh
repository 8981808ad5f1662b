#!/usr/bin/env bash
# Times `qy_list_apps` through the core's pipe under Wine, against a throw-away prefix seeded
# with N synthetic programs (install folders included, every tenth with a UserAssist record).
# Usage: bench/list_apps.sh [win64 build folder (default build/win64)] [N (default 1000)] [runs (default 5)]
# Needs quellary-core.exe and seed_prefix.exe built in that folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/win64}")"
count="${2:-1000}"
runs="${3:-5}"
bin="$build/bin"
for exe in quellary-core.exe seed_prefix.exe; do
  [[ -f "$bin/$exe" ]] || { echo "no $bin/$exe: build the win64 preset first" >&2; exit 2; }
done

export TZ=UTC
export QY_WINE_ROOT="$build/wine-bench" QY_WINE_BIN="$bin"
if [[ -d "$QY_WINE_ROOT/prefix" ]]; then
  (source "$root/scripts/wine-env" && qy_wine_server_stop)
fi
rm -rf "$QY_WINE_ROOT"
# shellcheck source=scripts/wine-env
source "$root/scripts/wine-env"
qy_wine_prefix_ensure
qy_wine_server_start
work="$QY_WINE_ROOT/bench"
mkdir -p "$work"
cleanup() {
  exec 3>&- 2>/dev/null || true
  [[ -n "${core_pid:-}" ]] && wait "$core_pid" 2>/dev/null || true
  qy_wine_server_stop
  cd / && rm -rf "$QY_WINE_ROOT"
}
trap cleanup EXIT
cd "$WINEPREFIX/drive_c/sandbox"

ms() { echo $(( $(date +%s%N) / 1000000 )); }

t0="$(ms)"
wine "$(qy_wine_bin_path "$bin/seed_prefix.exe")" bulk "$count" </dev/null
echo "seeded $count programs in $(( $(ms) - t0 )) ms"

# One core process; each listing is sent after the previous answer arrived, so the time is
# the command's own (pipe included), not the start of Wine or of the core.
mkfifo "$work/in"
out="$work/out.jsonl"
: >"$out"
wine "$(qy_wine_bin_path "$bin/quellary-core.exe")" <"$work/in" >"$out" 2>/dev/null &
core_pid=$!
exec 3>"$work/in"

times=()
for ((i = 1; i <= runs; i++)); do
  start="$(ms)"
  printf '{"type":"invoke","id":%d,"cmd":"qy_list_apps","args":{"includeSystem":false,"includeStore":false}}\n' "$i" >&3
  until (( $(wc -l <"$out") >= i )); do sleep 0.002; done
  times+=($(( $(ms) - start )))
done
exec 3>&-
wait "$core_pid"
core_pid=""

listed="$(tail -n 1 "$out" | grep -o '"registryRoot":"' | wc -l)"
[[ "$listed" -eq "$count" ]] || { echo "the last answer lists $listed programs, not $count" >&2; exit 1; }

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median="${sorted[$(( runs / 2 ))]}"
echo "times (ms): ${times[*]}"
echo "qy_list_apps, $count programs: first ${times[0]} ms, median of $runs ${median} ms, min ${sorted[0]} ms"
awk -v m="$median" -v n="$count" 'BEGIN { printf "per program (median): %.3f ms\n", m / n }'
