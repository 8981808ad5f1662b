#!/usr/bin/env bash
# Drives the real core under Wine through its standard input and output, as the host does,
# and checks the answers line by line. Usage: core_pipe_test.sh <emulator> <quellary-core.exe>
set -euo pipefail
emulator="$1"
core="$2"

# A fresh data folder for this run: the settings file must start out missing.
build="$(dirname "$(dirname "$(realpath "$core")")")"
appdata="$build/wine/prefix/drive_c/users/$(id -un)/AppData"
rm -rf "$appdata/Roaming/com.orvel.quellary" "$appdata/Local/com.orvel.quellary"

expect() {  # expect <line number> <exact text>
  local got
  got="$(sed -n "$1p" <<<"$output")"
  if [[ "$got" != "$2" ]]; then
    echo "line $1 differs"
    echo "  expected: $2"
    echo "  got:      $got"
    failed=1
  fi
}

failed=0
output="$("$emulator" "$core" <<'IN'
{"type":"invoke","id":1,"cmd":"kit_get_manifest","args":{}}
{"type":"invoke","id":2,"cmd":"kit_bind_ai_slot","args":{"slot":"inspector","profileId":"nope"}}
{"type":"invoke","id":3,"cmd":"qy_no_such_command","args":{}}
{"type":"invoke","id":4,"cmd":"kit_bind_ai_slot","args":{"slot":"inspector"}}
IN
)"
manifest="$(tr -d '\r\n' < "$(dirname "$0")/../../config/app.manifest.json")"
[[ "$(sed -n 1p <<<"$output")" == '{"type":"resolve","id":1,"value":{"schemaVersion":1,"appId":"quellary","name":"澄序卸载",'* ]] \
  || { echo "line 1 is not the manifest: $(sed -n 1p <<<"$output")"; failed=1; }
[[ -n "$manifest" ]]
expect 2 '{"type":"reject","id":2,"error":{"code":"E1001","message":"未找到指定的模型配置"}}'
expect 3 '{"type":"reject","id":3,"error":"Command qy_no_such_command not found"}'
expect 4 '{"type":"reject","id":4,"error":"invalid args `profileId` for command `kit_bind_ai_slot`: command kit_bind_ai_slot missing required key profileId"}'
[[ "$(wc -l <<<"$output")" -eq 4 ]] || { echo "expected 4 answers, got: $output"; failed=1; }

# Settings go through the real file system: saved by one process, read by the next.
output="$("$emulator" "$core" <<'IN'
{"type":"invoke","id":1,"cmd":"kit_get_settings","args":{}}
{"type":"invoke","id":2,"cmd":"kit_save_settings","args":{"settings":{"themeMode":"dark","lightTheme":"light-sage","darkTheme":"dark-forest","minimizeToTray":false,"privacyAccepted":true,"acceptedLegalVersion":"1.0"}}}
IN
)"
expect 1 '{"type":"resolve","id":1,"value":{"themeMode":"system","lightTheme":"light-sage","darkTheme":"dark-forest","minimizeToTray":true,"privacyAccepted":false,"acceptedLegalVersion":"","telemetryEnabled":false,"globalShortcut":"Alt+Z","shortcutConfigured":true}}'
expect 2 '{"type":"resolve","id":2,"value":null}'
output="$("$emulator" "$core" <<<'{"type":"invoke","id":7,"cmd":"kit_get_settings","args":{}}')"
expect 1 '{"type":"resolve","id":7,"value":{"themeMode":"dark","lightTheme":"light-sage","darkTheme":"dark-forest","minimizeToTray":false,"privacyAccepted":true,"acceptedLegalVersion":"1.0","telemetryEnabled":false,"globalShortcut":"Alt+Z","shortcutConfigured":false}}'
settings="$appdata/Roaming/com.orvel.quellary/kit-settings.json"
[[ -f "$settings" && ! -e "$settings.tmp" ]] || { echo "no settings file at $settings"; failed=1; }

# The log file sits in the local data folder and the diagnostic text reads it back.
output="$("$emulator" "$core" <<<'{"type":"invoke","id":1,"cmd":"kit_get_diagnostic_logs","args":{"clientLogs":"  page line  "}}')"
[[ "$output" == *'[Env] app=quellary v=0.2.12 platform=windows os=windows arch=x86_64\n\n[WebLog]\npage line\n\n[AppLog]\n'*'[quellary_lib::kit::runtime][INFO]'* ]] \
  || { echo "diagnostic text lacks a section: $output"; failed=1; }
ls "$appdata/Local/com.orvel.quellary/logs/quellary.log" >/dev/null || failed=1

exit "$failed"
