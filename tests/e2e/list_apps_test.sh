#!/usr/bin/env bash
# The program list end to end: a fresh prefix of its own, seeded by the fixture tool with
# uninstall entries in both machine views and the user's, system components, odd values,
# install folders and usage traces; then the real core lists them through its pipe and the
# answer must be exactly the records below.
# Usage: list_apps_test.sh <quellary-core.exe> <seed_prefix.exe>
set -euo pipefail
core="$(realpath "$1")"
seed="$(realpath "$2")"
bin="$(dirname "$core")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_env="$here/../../scripts/wine-env"

# Dates are written in local time.
export TZ=UTC
export QY_WINE_ROOT="$(dirname "$bin")/wine-list-apps" QY_WINE_BIN="$bin"
if [[ -d "$QY_WINE_ROOT/prefix" ]]; then
  (source "$wine_env" && qy_wine_server_stop)
fi
rm -rf "$QY_WINE_ROOT"
# shellcheck source=scripts/wine-env
source "$wine_env"
qy_wine_prefix_ensure
qy_wine_server_start
# The prefix is kept after a failure, for a look inside; a passing run removes it.
finish() {
  local rc=$?
  qy_wine_server_stop
  if [[ $rc -eq 0 ]]; then
    cd / && rm -rf "$QY_WINE_ROOT"
  fi
}
trap finish EXIT
cd "$WINEPREFIX/drive_c/sandbox"

wine "$(qy_wine_bin_path "$seed")" fixture </dev/null

output="$(wine "$(qy_wine_bin_path "$core")" 2>/dev/null <<'IN'
{"type":"invoke","id":1,"cmd":"qy_list_apps","args":{"includeSystem":false,"includeStore":false}}
{"type":"invoke","id":2,"cmd":"qy_list_apps","args":{"includeSystem":true,"includeStore":true}}
{"type":"invoke","id":3,"cmd":"qy_list_apps","args":{"includeSystem":true}}
IN
)"

long_url="https://hotel.example/"
while ((${#long_url} < 3000)); do long_url+="abcdefghij"; done

uninstall='\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\'
hklm64="HKEY_LOCAL_MACHINE$uninstall"
hklm32="HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\WOW6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
hkcu="HKEY_CURRENT_USER$uninstall"

# One record per line, in the expected order; lines starting with "system " are listed
# only with includeSystem. HKLM64\, HKLM32\, HKCU\ and LONG_URL stand for the texts above.
records="$(cat <<'RECORDS'
{"id":"Hklm64:AcmeEditor","name":"Acme Editor","version":"3.2.1","publisher":"Acme Corp","installDate":"2023-01-05","lastUsedDate":"2024-05-06","lastUsedTimestamp":1714989600,"launchCount":14,"usageSource":"userAssist","sizeBytes":2097152,"installLocation":"C:\\Program Files\\Acme Editor","uninstallString":"\"C:\\Program Files\\Acme Editor\\unins000.exe\"","quietUninstallString":"\"C:\\Program Files\\Acme Editor\\unins000.exe\" /VERYSILENT","displayIcon":"C:\\Program Files\\Acme Editor\\editor.exe,0","urlInfoAbout":"https://acme.example/editor","registryKeyPath":"HKLM64\AcmeEditor","registryRoot":"hklm64","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":"Inno"}
{"id":"Hklm32:AcmeEditor","name":"Acme Editor","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\Acme32\\uninstall.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM32\AcmeEditor","registryRoot":"hklm32","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hklm32:{B0B0-0032}","name":"Bolt Viewer","version":"10.0","publisher":"Bolt","installDate":"2022-03-04","lastUsedDate":"2024-04-02","lastUsedTimestamp":1712059200,"launchCount":2,"usageSource":"bam","sizeBytes":1048576,"installLocation":"C:\\Program Files (x86)\\Bolt","uninstallString":"MsiExec.exe /X{B0B0-0032}","quietUninstallString":null,"displayIcon":"C:\\Program Files (x86)\\Bolt\\bolt.exe","urlInfoAbout":null,"registryKeyPath":"HKLM32\{B0B0-0032}","registryRoot":"hklm32","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":true,"packageFullName":null,"sourceHint":"MSI"}
{"id":"Hkcu:CoolTool","name":"CoolTool","version":"","publisher":"","installDate":"2023-01-25","lastUsedDate":"2024-06-01","lastUsedTimestamp":1717228800,"launchCount":1,"usageSource":"prefetch","sizeBytes":0,"installLocation":"C:\\Tools\\CoolTool","uninstallString":"C:\\Tools\\CoolTool\\uninstall.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":"https://cool.example/","registryKeyPath":"HKCU\CoolTool","registryRoot":"hkcu","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hklm64:DeltaSync","name":"Delta Sync","version":"","publisher":"","installDate":"2021-07-08","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":"C:\\Apps\\Delta","uninstallString":"C:\\Apps\\Delta\\remove.exe","quietUninstallString":null,"displayIcon":"C:\\Apps\\Delta\\delta.exe,0","urlInfoAbout":null,"registryKeyPath":"HKLM64\DeltaSync","registryRoot":"hklm64","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
system {"id":"Hklm64:EchoRuntime","name":"Echo Runtime","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\Echo\\u.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM64\EchoRuntime","registryRoot":"hklm64","kind":"desktop","isSystemComponent":true,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
system {"id":"Hklm32:GolfDriver","name":"Golf Driver","version":"1.1","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":null,"quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM32\GolfDriver","registryRoot":"hklm32","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hklm64:HotelSuite","name":"Hotel Suite","version":"5.0","publisher":"酒店软件","installDate":"2023-01-05","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":"C:\\Apps\\Hotel","uninstallString":"%ProgramFiles%\\Hotel\\uninst.exe /remove","quietUninstallString":null,"displayIcon":"\"C:\\Apps\\Hotel\\hotel.exe\"","urlInfoAbout":"LONG_URL","registryKeyPath":"HKLM64\HotelSuite","registryRoot":"hklm64","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hklm64:HotfixIndia","name":"India Hotfix","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\India\\u.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM64\HotfixIndia","registryRoot":"hklm64","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hkcu:juliet","name":"juliet","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":3,"usageSource":"userAssist","sizeBytes":0,"installLocation":"C:\\scoop\\apps\\juliet\\current","uninstallString":"powershell -File C:\\scoop\\apps\\juliet\\current\\uninstall.ps1","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKCU\juliet","registryRoot":"hkcu","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":"Scoop"}
{"id":"Hkcu:KiloNotes","name":"Kilo Notes","version":"","publisher":"","installDate":"2023-01-05","lastUsedDate":"2024-03-01","lastUsedTimestamp":1709251200,"launchCount":0,"usageSource":"appData","sizeBytes":0,"installLocation":null,"uninstallString":null,"quietUninstallString":"C:\\Apps\\Kilo\\uninstall.exe /S","displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKCU\KiloNotes","registryRoot":"hkcu","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
system {"id":"Hklm64:KB5000001","name":"Update for Foxtrot (KB5000001)","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\Foxtrot\\kb.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM64\KB5000001","registryRoot":"hklm64","kind":"desktop","isSystemComponent":true,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hklm64:zulu","name":"zulu tools","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\zulu\\u.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM64\zulu","registryRoot":"hklm64","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
{"id":"Hkcu:Elan","name":"Élan Player","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\Elan\\unins000.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKCU\Elan","registryRoot":"hkcu","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":"Inno"}
{"id":"Hklm32:Notepad","name":"记事本","version":"","publisher":"","installDate":"","lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,"installLocation":null,"uninstallString":"C:\\Apps\\Notepad\\u.exe","quietUninstallString":null,"displayIcon":null,"urlInfoAbout":null,"registryKeyPath":"HKLM32\Notepad","registryRoot":"hklm32","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,"packageFullName":null,"sourceHint":null}
RECORDS
)"
records="${records//HKLM64\\/"$hklm64"}"
records="${records//HKLM32\\/"$hklm32"}"
records="${records//HKCU\\/"$hkcu"}"
records="${records//LONG_URL/"$long_url"}"

all="$(sed 's/^system //' <<<"$records" | paste -sd,)"
desktop="$(grep -v '^system ' <<<"$records" | paste -sd,)"

failed=0
expect() {  # expect <invoke id> <exact answer>; answers come in the order the commands finish
  local got
  got="$(grep -F "\"id\":$1," <<<"$output" || true)"
  if [[ "$got" != "$2" ]]; then
    echo "answer $1 differs (expected < > got):"
    diff <(sed 's/},{/}\n{/g' <<<"$2") <(sed 's/},{/}\n{/g' <<<"$got") || true
    failed=1
  fi
}
expect 1 "{\"type\":\"resolve\",\"id\":1,\"value\":[$desktop]}"
# PowerShell is a stub under Wine: asking for Store packages adds nothing and fails nothing.
expect 2 "{\"type\":\"resolve\",\"id\":2,\"value\":[$all]}"
expect 3 '{"type":"reject","id":3,"error":"invalid args `includeStore` for command `qy_list_apps`: command qy_list_apps missing required key includeStore"}'
[[ "$(wc -l <<<"$output")" -eq 3 ]] || { echo "expected 3 answers, got: $output"; failed=1; }

exit "$failed"
