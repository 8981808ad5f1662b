#!/usr/bin/env bash
# The desktop host under Xvfb with the real core under Wine. Starts `quellary` with its test
# hook on (QY_HOST_TEST_CONTROL: commands that act as the desktop or the page would) and
# reads its trace, which names bridge traffic but never carries arguments.
#   host_smoke_test.sh <quellary> <quellary-core.exe> <work folder under the build tree>
# Everything it writes (prefix, home, XDG folders, screenshot) stays in the work folder.
set -uo pipefail

host="$(realpath "$1")"
core="$(realpath "$2")"
work="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# A fresh home each run, so the settings start out missing (minimizeToTray on). The Wine
# prefix is kept, as making one takes a while; the core's own files in it go below.
rm -rf "$work/wine/home" "$work/wine/runtime" "$work/trace.log" "$work/control" "$work/screenshot.png" \
  "$work/grabber.out"
mkdir -p "$work"
work="$(cd "$work" && pwd -P)"

export QY_WINE_ROOT="$work/wine" QY_WINE_BIN="$(dirname "$core")"
# shellcheck source=scripts/wine-env
source "$root/scripts/wine-env"  # HOME and XDG_{CONFIG,DATA,CACHE}_HOME, XDG_RUNTIME_DIR inside $work
# A Unix socket path has room for 107 bytes.
if ((${#XDG_RUNTIME_DIR} > 70)); then
  export XDG_RUNTIME_DIR="$(mktemp -d /tmp/qy-host-run.XXXXXX)"
fi
# The core's settings and logs from an earlier run live in the kept prefix.
rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/com.orvel.quellary" \
  "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/com.orvel.quellary"
unset DBUS_SESSION_BUS_ADDRESS  # no session bus of the machine's
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

trace="$work/trace.log"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  qy_wine_server_stop
  [[ "$XDG_RUNTIME_DIR" == /tmp/qy-host-run.* ]] && rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check <name> <command...>
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
count() { grep -cF -- "$1" "$trace" 2>/dev/null || true; }
# wait_for <trace text> [times] [seconds]: until the trace holds the line that often.
wait_for() {
  local text="$1" times="${2:-1}" limit="${3:-20}" i
  for ((i = 0; i < limit * 10; i++)); do
    (($(count "$text") >= times)) && return 0
    sleep 0.1
  done
  echo "  (no \"$text\" x$times in the trace after ${limit}s)"
  return 1
}
exits_with() {  # exits_with <child pid> <code>: waits up to 30 s for it to end with that code
  local i rc
  for ((i = 0; i < 300; i++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { echo "  (still running)"; return 1; }
  wait "$1"
  rc=$?
  ((rc == $2)) || { echo "  (exit code $rc)"; return 1; }
}
control() { printf '%s\n' "$*" >&4; }
# The main window among the program's visible windows (the tray icon is one too): the largest.
visible_window() {
  local w best="" area best_area=0
  for w in $(xdotool search --onlyvisible --classname '^quellary$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    area=$((WIDTH * HEIGHT))
    ((area > best_area)) && best="$w" best_area="$area"
  done
  ((best_area > 100 * 100)) && echo "$best"
  return 0
}
geometry_is() {  # geometry_is <window> <WxH> [X,Y]
  local out
  out="$(xdotool getwindowgeometry "$1" 2>/dev/null)"
  [[ "$out" == *"Geometry: $2"* && ( -z "${3:-}" || "$out" == *"Position: $3 "* ) ]] || {
    echo "  (got: ${out//$'\n'/ })"
    return 1
  }
}
at_least() {  # at_least <window> <min W> <min H>
  local w h
  eval "$(xdotool getwindowgeometry --shell "$1")"
  w="$WIDTH" h="$HEIGHT"
  ((w >= $2 && h >= $3)) || { echo "  (got ${w}x${h})"; return 1; }
}

qy_wine_prefix_ensure >/dev/null || { echo "FAILED: wine prefix"; exit 1; }
qy_wine_server_start 60 >/dev/null || { echo "FAILED: wine server"; exit 1; }

# Programs to list, and the privacy notice already accepted, so that the screenshot shows
# the program list.
seed="$(dirname "$core")/seed_prefix.exe"
if [[ -f "$seed" ]]; then
  wine "$(qy_wine_bin_path "$seed")" fixture </dev/null >/dev/null 2>&1 || { echo "FAILED: seeding the prefix"; exit 1; }
fi
settings_dir="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/com.orvel.quellary"
mkdir -p "$settings_dir"
printf '%s' '{"themeMode":"light","lightTheme":"light-sage","darkTheme":"dark-forest","minimizeToTray":true,"privacyAccepted":true,"acceptedLegalVersion":"1.0","telemetryEnabled":false,"globalShortcut":"Alt+Z","shortcutConfigured":true}' \
  >"$settings_dir/kit-settings.json"

# The X server, a window manager (active window, size hints) and a system tray.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix >/dev/null 2>&1 &
exec 3>&-
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
# -nolisten unix leaves the abstract socket, which is all the clients here need.
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)

mkfifo "$work/control"
# Held open here for reading and writing, so a command never blocks, even with no host.
exec 4<>"$work/control"
export QY_HOST_TEST_CONTROL="$work/control"
export QY_CORE_EXE="$(qy_wine_bin_path "$core")"
cd "$WINEPREFIX/drive_c/sandbox"
"$host" >"$trace" 2>"$work/host.err" &
host_pid=$!
pids+=("$host_pid")

# Start-up: the page loads, asks the core for the manifest and shows its window.
check "page called kit_get_manifest" wait_for "host-trace: invoke kit_get_manifest" 1 120
check "core answered it" wait_for "host-trace: answer kit_get_manifest resolved"
check "window shown" wait_for "host-trace: window shown"
if ! kill -0 "$host_pid" 2>/dev/null; then
  wait "$host_pid"
  echo "FAILED: the host ended at start-up with exit code $?"
  cat "$trace" "$work/host.err"
  echo "host: $passed passed, $((failed + 1)) failed"
  exit 1
fi
control page-rendered
check "page rendered" wait_for "host-trace: probe page-rendered -> yes"
sleep 1
wid="$(visible_window)"
check "window is mapped" test -n "$wid"
check "window is 460x906, centred" geometry_is "$wid" 460x906 410,59
xdotool windowsize "$wid" 200 200 >/dev/null 2>&1
sleep 1
check "window keeps its minimum size" at_least "$wid" 460 360
xdotool windowsize "$wid" 460 906 >/dev/null 2>&1

# Tray: the core built the menu; choosing "settings" reaches the page as an event.
check "tray icon in the tray" wait_for "host-trace: tray created"
control tray-embedded
check "tray icon embedded" wait_for "host-trace: probe tray-embedded -> yes"
control tray-menu settings
wait_for "host-trace: emit kit://tray-action -> " >/dev/null
check "tray action emitted to the page's listeners" grep -qE "^host-trace: emit kit://tray-action -> [1-9][0-9]* listener" "$trace"
sleep 0.5
control event-status
check "page received kit://tray-action" wait_for 'host-trace: probe event-status -> kit://tray-action "settings"'
check "program list loaded" wait_for "host-trace: answer qy_list_apps resolved" 1 120
sleep 2
import -window root "$work/screenshot.png" 2>/dev/null
check "screenshot saved" test -s "$work/screenshot.png"

# Boundaries: plug-in calls outside the table, invokes from another origin, navigation away.
control plugin "plugin:global-shortcut|register"
check "global-shortcut call refused" wait_for "host-trace: refused plugin:global-shortcut|register"
check "page saw the refusal" wait_for "host-trace: probe plugin -> rejected"
control invoke "plugin:opener|open_url" '{"url":"file:///etc/passwd"}'
check "opener refuses other schemes" wait_for "host-trace: probe invoke plugin:opener|open_url -> rejected"
control foreign-invoke
check "invoke from another origin refused" wait_for "host-trace: refused an invoke from outside the page"
check "foreign frame saw the refusal" wait_for "host-trace: probe foreign-invoke -> rejected"
control navigate https://example.org/
check "navigation away refused" wait_for "host-trace: refused a navigation away from the page"
control location
check "page still in place" wait_for "host-trace: probe location -> quellary://localhost/"

# Start with the desktop session, through the core's commands.
control invoke kit_set_autostart '{"enabled":true}'
check "autostart on" wait_for "host-trace: probe invoke kit_set_autostart -> resolved true"
entry="$XDG_CONFIG_HOME/autostart/quellary.desktop"
check "autostart entry in the build folder" grep -qF -- '--autostart' "$entry"
control invoke kit_set_autostart '{"enabled":false}'
check "autostart off" wait_for "host-trace: probe invoke kit_set_autostart -> resolved false"
check "autostart entry removed" test ! -e "$entry"

# Close with minimizeToTray (the default): the core hides the window.
control close
check "close reported" wait_for "host-trace: close requested"
check "window hidden" wait_for "host-trace: window hidden"
sleep 0.5
check "no visible window" test -z "$(visible_window)"

# A second start hands over and exits 0; the first shows its window again.
timeout 20 "$host" --from-second-start >/dev/null 2>&1
check "second instance exits 0" test "$?" -eq 0
check "first instance told" wait_for "host-trace: second instance handed over"
check "window shown again" wait_for "host-trace: window shown" 2

# The global shortcut the core registered (Alt+Z by default): held down, it reports one
# press and one release, whatever the key repeat sends in between.
xdotool keydown alt+z; sleep 1.5; xdotool keyup alt+z
check "shortcut pressed once" wait_for "host-trace: shortcut pressed"
check "shortcut released" wait_for "host-trace: shortcut released"
check "key repeat filtered" test "$(count "host-trace: shortcut pressed")" -eq 1

# A combination that another program holds is refused at once, with the core's text; a
# free one is taken.
: >"$work/grabber.out"
"$(dirname "$host")/qy_host_key_grabber" k 0xc >>"$work/grabber.out" 2>&1 &  # Ctrl+Alt+K
pids+=($!)
for _ in $(seq 50); do grep -q held "$work/grabber.out" && break; sleep 0.1; done
check "another program holds Ctrl+Alt+K" grep -q held "$work/grabber.out"
control invoke kit_set_global_shortcut '{"shortcutStr":"Ctrl+Alt+K"}'
check "held shortcut refused" wait_for 'host-trace: probe invoke kit_set_global_shortcut -> rejected {"code":"E1001","message":"快捷键已被其他程序占用，请更换组合键"}'
control invoke kit_set_global_shortcut '{"shortcutStr":"Ctrl+Alt+J"}'
check "free shortcut taken" wait_for "host-trace: probe invoke kit_set_global_shortcut -> resolved null"

# Local storage survives a restart: set here, read by the next instance.
control local-storage
check "local storage starts empty" wait_for "host-trace: probe local-storage -> empty"
control tray-menu restart
check "restarting instance exits 0" exits_with "$host_pid" 0
check "next instance started" wait_for "host-trace: host started" 2 30
check "next page loaded" wait_for "host-trace: page loaded" 2 120
sleep 1
control local-storage
check "local storage kept" wait_for "host-trace: probe local-storage -> kept"
next_pid="$(grep -F 'host-trace: host started, pid ' "$trace" | tail -n1 | sed 's/.*pid //')"
pids+=("$next_pid")
control tray-menu quit
check "quit ends the core with 0" wait_for "host-trace: core exited with 0" 2 30
for _ in $(seq 100); do kill -0 "$next_pid" 2>/dev/null || break; sleep 0.1; done
check "host gone after quit" bash -c "! kill -0 $next_pid 2>/dev/null"

if ((failed)); then
  echo "--- trace"
  cat "$trace"
  echo "--- host standard error"
  tail -n 40 "$work/host.err"
fi
echo "host: $passed passed, $failed failed"
((failed == 0))
