#!/usr/bin/env bash
# Runs an end-to-end test script with its output going to a file that is printed when it
# ends. Wine helper processes that a test leaves behind inherit the script's output at the
# Unix level; were that CTest's pipe, CTest would wait for them forever.
set -uo pipefail
out="$(mktemp "${TMPDIR:-/tmp}/qy-e2e-out.XXXXXX")"
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
rc=$?
cat "$out"
exit "$rc"
