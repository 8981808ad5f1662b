#!/usr/bin/env bash
# One real removal end to end, in a fresh prefix of its own: the demo program is installed
# by the fixture tool; then, through the core's pipe only, it is listed, uninstalled (its
# uninstaller hands over to a copy of itself and exits at once), its leftovers are scanned
# and cleaned while a folder of them is held open, the prefix is restarted, a backup is
# imported again, broken entries and one entry alone are removed, protected paths are
# refused, and a second clean goes to the Recycle Bin.
# Usage: removal_test.sh <quellary-core.exe> <demo_app.exe>
set -euo pipefail
core="$(realpath "$1")"
demo="$(realpath "$2")"
bin="$(dirname "$core")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_env="$here/../../scripts/wine-env"

# Outside the test's own root: must be exactly as they were at the end.
real_home="$HOME"
real_trash="${XDG_DATA_HOME:-$real_home/.local/share}/Trash"
count_trash() { { find "$real_trash" -mindepth 2 -maxdepth 2 2>/dev/null || true; } | wc -l; }
real_trash_before="$(count_trash)"
home_zephyr() { find "$real_home" -maxdepth 3 -path "$(dirname "$bin")" -prune -o -iname '*zephyr*' -print 2>/dev/null || true; }
real_home_before="$(home_zephyr)"
canary="$(dirname "$bin")/removal_canary.txt"
echo "the removal test must leave this alone" >"$canary"

export TZ=UTC
export QY_WINE_ROOT="$(dirname "$bin")/wine-removal" QY_WINE_BIN="$bin"
if [[ -d "$QY_WINE_ROOT/prefix" ]]; then
  (source "$wine_env" && qy_wine_server_stop)
fi
rm -rf "$QY_WINE_ROOT"
# shellcheck source=scripts/wine-env
source "$wine_env"
qy_wine_prefix_ensure
qy_wine_server_start

step="setup"
holder=""
completed=""
# The prefix is kept after a failure, for a look inside; a passing run removes it.
finish() {
  local rc=$?
  if [[ -z "$completed" ]]; then
    echo "removal test stopped in step: $step" >&2
  elif [[ $rc -ne 0 ]]; then
    echo "removal test failed: see the FAIL lines above" >&2
  fi
  [[ -z "$holder" ]] || kill "$holder" 2>/dev/null || true
  qy_wine_server_stop
  rm -f "$canary"
  if [[ $rc -eq 0 && -n "$completed" ]]; then
    cd / && rm -rf "$QY_WINE_ROOT"
  fi
}
trap finish EXIT

sandbox="$WINEPREFIX/drive_c/sandbox"
cd "$sandbox"
core_win="$(qy_wine_bin_path "$core")"
demo_win="$(qy_wine_bin_path "$demo")"
user="$(id -un)"
profile="$WINEPREFIX/drive_c/users/$user"
roaming="C:\\users\\$user\\AppData\\Roaming"
local_app="C:\\users\\$user\\AppData\\Local"
start_menu="$roaming\\Microsoft\\Windows\\Start Menu\\Programs"
install_dir='C:\Program Files\Zephyr Notes'
run_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run'
pending_key='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager'

failed=0
step() { step="$1"; echo "== $1"; }
fail() { echo "FAIL ($step): $*"; failed=1; }

# call <command> <args JSON>: one invoke to a fresh core, which answers before it exits;
# prints the resolved value, or fails the step with the reject. Every step here takes
# seconds: a core still busy after two minutes has hung.
call() {
  local answer
  answer="$(jq -cn --arg cmd "$1" --argjson args "$2" '{type:"invoke",id:1,cmd:$cmd,args:$args}' \
    | timeout 120 wine "$core_win" 2>/dev/null | grep -F '"id":1,' || true)"
  if [[ "$(jq -r .type <<<"$answer" 2>/dev/null)" != resolve ]]; then
    echo "FAIL ($step): $1 answered: ${answer:-nothing}" >&2
    return 1
  fi
  jq -c .value <<<"$answer"
}

# same <what> <got JSON> <expected JSON>: equal after both are written compactly (key order kept).
same() {
  local got want
  got="$(jq -c . <<<"$2")"
  want="$(jq -c . <<<"$3")"
  if [[ "$got" != "$want" ]]; then
    fail "$1 differs (expected < > got):"
    diff <(jq . <<<"$want") <(jq . <<<"$got") || true
  fi
}

unix_path() {  # the Linux path of a C: path
  local p="${1#C:\\}"
  printf '%s/drive_c/%s\n' "$WINEPREFIX" "${p//\\//}"
}
exists() { [[ -e "$(unix_path "$1")" ]] || fail "$1 is missing"; }
gone() { [[ ! -e "$(unix_path "$1")" ]] || fail "$1 is still there"; }
key_exists() { wine reg query "$@" </dev/null >/dev/null 2>&1; }
has_key() { key_exists "$@" || fail "registry: $* is missing"; }
no_key() { ! key_exists "$@" || fail "registry: $* is still there"; }
# The names of the files in a backup folder, given as a Windows path, on one line.
backup_files() { ls "$(unix_path "$1")" | paste -sd' '; }
# A backup file as text (reg.exe writes UTF-16 with a byte-order mark).
backup_text() { iconv -f UTF-16 -t UTF-8 "$(unix_path "$1")" | tr -d '\r'; }
backup_dir_like() {  # backup_dir_like <what> <path> <label text>
  [[ "$2" =~ ^C:\\users\\$user\\AppData\\Roaming\\com\.orvel\.quellary\\backups\\[0-9]{8}_[0-9]{6}_$3$ ]] \
    || fail "$1: backup folder $2 is not a new one labelled $3"
}

# The working folder of every Wine program here: deletes must not reach it.
echo keep >"$sandbox/victim.txt"

step "install"
wine "$demo_win" install </dev/null

step "list"
apps="$(call qy_list_apps '{"includeSystem":false,"includeStore":false}')"
same "program names" "$(jq -c '[.[].name]' <<<"$apps")" '["Acme Paint","Ghost App","Msi Thing","Old Tool","Zephyr Notes 2.4"]'
app="$(jq -c '.[] | select(.id == "Hklm64:ZephyrNotes")' <<<"$apps")"
same "the demo program" "$(jq -c '{name, installLocation, uninstallString, registryRoot}' <<<"$app")" \
  "$(jq -cn --arg dir "$install_dir" '{name: "Zephyr Notes 2.4", installLocation: $dir,
      uninstallString: "\"\($dir)\\unins000.exe\" /uninstall", registryRoot: "hklm64"}')"

step "uninstall"
# The uninstaller exits at once; its copy works two seconds longer and leaves a mark last.
result="$(call qy_uninstall_app "{\"app\":$app,\"quiet\":false}")"
[[ -f "$profile/Temp/zn-uninstall.done" ]] || fail "answered before the uninstaller's copy had ended"
same "uninstall result" "$(jq -c '.durationMs = (.durationMs >= 2000)' <<<"$result")" \
  '{"appId":"Hklm64:ZephyrNotes","exitCode":0,"stillRegistered":false,"durationMs":true}'
gone "$install_dir\\zephyr.exe"
no_key 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZephyrNotes' /reg:64

step "scan"
scan="$(call qy_scan_leftovers "{\"app\":$app}")"
item() {  # item <id prefix> <kind> <path> <size> <confidence> <reason> [value name]
  jq -cn --arg id "$1" --arg kind "$2" --arg path "$3" --argjson size "$4" --arg conf "$5" --arg reason "$6" \
    --arg value "${7:-}" '{id: ($id + $path + (if $value == "" then "" else "::" + $value end)), kind: $kind,
      path: $path, valueName: (if $value == "" then null else $value end), sizeBytes: $size,
      confidence: $conf, reason: $reason, selected: ($conf == "high")}'
}
expected_items="$({
  item fs: directory "$roaming\\Zephyr Notes" 40300 high "AppData Roaming 残留";
  item fs: directory "$install_dir" 5700 high "残留安装目录";
  item fs: directory "$local_app\\Zephyr Notes" 3100 high "AppData Local 残留";
  item lnkdir: directory "$start_menu\\Zephyr Notes" 2300 high "开始菜单快捷方式";
  item lnk: shortcut "C:\\users\\$user\\Desktop\\Zephyr Notes.lnk" 1200 high "桌面快捷方式";
  item fs: directory 'C:\ProgramData\ZephyrNotes' 600 high "ProgramData 残留";
  item reg: registryKey 'HKEY_CURRENT_USER\SOFTWARE\Zephyr Notes' 0 high "注册表配置残留";
  item reg: registryKey 'HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\ZephyrNotes' 0 high "注册表配置残留";
  item regval: registryValue 'HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' 0 high "开机自启动残留" ZephyrNotesTray;
  item fs: directory "$local_app\\ZephyrNotes Cache" 9000 medium "AppData Local 残留";
} | jq -cs .)"
same "scan result" "$(jq -c '.scanMs = 0' <<<"$scan")" \
  "{\"appId\":\"Hklm64:ZephyrNotes\",\"appName\":\"Zephyr Notes 2.4\",\"items\":$expected_items,\"totalSizeBytes\":62200,\"scanMs\":0}"

step "clean while a file is held open"
# Another program keeps one file of a leftover folder open: the rest goes now, and the file
# and then the folder are scheduled for the restart.
locked="$local_app\\Zephyr Notes"
wine "$demo_win" hold 300 "$locked\\session.lock" 'C:\sandbox\held' </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do [[ -f "$sandbox/held" ]] && break; sleep 0.1; done
[[ -f "$sandbox/held" ]] || fail "the file was never held"
clean="$(call qy_clean_leftovers "$(jq -cn --argjson items "$(jq -c .items <<<"$scan")" \
  '{appName: "Zephyr Notes 2.4", items: $items, permanent: true, scheduleRebootOnLock: true}')")"
backup="$(jq -r .backupDir <<<"$clean")"
backup_dir_like "clean" "$backup" "Zephyr_Notes_2_4"
same "clean result" "$(jq -c '.backupDir = "B"' <<<"$clean")" \
  '{"removedCount":8,"scheduledRebootCount":1,"freedBytes":50100,"backupDir":"B","failed":[]}'
for p in "$roaming\\Zephyr Notes" "$install_dir" "$start_menu\\Zephyr Notes" "C:\\users\\$user\\Desktop\\Zephyr Notes.lnk" \
  'C:\ProgramData\ZephyrNotes' "$locked\\app.log"; do gone "$p"; done
exists "$locked\\session.lock"
no_key 'HKCU\Software\Zephyr Notes'
no_key 'HKLM\SOFTWARE\ZephyrNotes' /reg:32
no_key "$run_key" /v ZephyrNotesTray
# What only resembles the program stays.
for p in "$local_app\\ZephyrNotes Cache\\cache.bin" "$roaming\\Zephyr\\keep.txt" "C:\\users\\$user\\Desktop\\Notes.lnk" \
  'C:\Apps\Acme Paint\paint.exe' 'C:\sandbox\victim.txt'; do exists "$p"; done
has_key 'HKCU\Software\Zephyr'
has_key 'HKCU\Software\Acme Paint'
has_key 'HKCU\Software\Microsoft'
has_key "$run_key" /v OtherTool
has_key "$run_key" /v Zephyr
same "backup files" "\"$(backup_files "$backup")\"" '"reg_00.reg reg_01.reg reg_02.reg"'
grep -qixF '[HKEY_CURRENT_USER\SOFTWARE\Zephyr Notes]' <<<"$(backup_text "$backup\\reg_00.reg")" || fail "reg_00.reg is not the user key"
grep -qixF '[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\ZephyrNotes]' <<<"$(backup_text "$backup\\reg_01.reg")" || fail "reg_01.reg is not the 32-bit key"
grep -qF '"ZephyrNotesTray"=' <<<"$(backup_text "$backup\\reg_02.reg")" || fail "reg_02.reg lacks the Run value"
grep -qF 'Zephyr Notes' <<<"$(wine reg query "$pending_key" /v PendingFileRenameOperations </dev/null 2>/dev/null || true)" \
  || fail "the held folder is not scheduled for the restart"

step "restart"
# Ending the holder closes its handle, as a restart would.
kill "$holder"
wait "$holder" || true
holder=""
wineboot -r </dev/null >/dev/null 2>&1
qy_wine_prefix_harden
gone "$locked"
no_key "$pending_key" /v PendingFileRenameOperations

step "restore a backup"
wine reg import "$backup\\reg_00.reg" </dev/null >/dev/null 2>&1 || fail "reg import failed"
grep -qF dark <<<"$(wine reg query 'HKCU\Software\Zephyr Notes' /v Theme </dev/null 2>/dev/null || true)" || fail "Theme not restored"
has_key 'HKCU\Software\Zephyr Notes\Recent' /v File1

step "broken entries"
apps="$(call qy_list_apps '{"includeSystem":false,"includeStore":false}')"
broken="$(call qy_find_broken_entries "{\"apps\":$apps}")"
same "broken entries" "$broken" "$(jq -c '[.[] | select(.name == "Ghost App") | {app: ., reason: "安装目录与卸载程序均已丢失", selected: true}]
  + [.[] | select(.name == "Old Tool") | {app: ., reason: "卸载程序文件已不存在", selected: true}]' <<<"$apps")"
removed="$(call qy_remove_broken_entries "{\"apps\":$(jq -c '[.[].app]' <<<"$broken")}")"
backup="$(jq -r .backupDir <<<"$removed")"
backup_dir_like "broken entries" "$backup" "broken_entries"
same "broken entries removed" "$(jq -c '.backupDir = "B"' <<<"$removed")" \
  '{"removedCount":2,"scheduledRebootCount":0,"freedBytes":0,"backupDir":"B","failed":[]}'
same "broken entries backup" "\"$(backup_files "$backup")\"" '"reg_00.reg reg_01.reg"'
no_key 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\GhostApp' /reg:64
no_key 'HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\OldTool'
has_key 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\MsiThing' /reg:64

step "remove one entry alone"
acme="$(jq -c '.[] | select(.name == "Acme Paint")' <<<"$apps")"
backup="$(call qy_remove_registry_entry "{\"app\":$acme}" | jq -r .)"
backup_dir_like "entry alone" "$backup" "Acme_Paint"
same "entry backup" "\"$(backup_files "$backup")\"" '"reg_00.reg"'
grep -qF '"DisplayName"="Acme Paint"' <<<"$(backup_text "$backup\\reg_00.reg")" || fail "the entry's backup lacks its name"
no_key 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\AcmePaint' /reg:32
exists 'C:\Apps\Acme Paint\paint.exe'

step "protected items"
user_keys_before="$(wine reg query 'HKCU\Software' </dev/null 2>/dev/null | tr -d '\r' | sort)"
crafted="$(for p in 'directory|C:\Program Files' 'directory|C:\windows\system32\drivers' 'registryKey|HKEY_CURRENT_USER\Software' \
  'registryKey|HKEY_CURRENT_USER\Software\' 'file|victim.txt'; do
  jq -cn --arg kind "${p%%|*}" --arg path "${p#*|}" '{id: ("x:" + $path), kind: $kind, path: $path, valueName: null,
    sizeBytes: 1, confidence: "high", reason: "crafted", selected: true}'; done | jq -cs .)"
refused="$(call qy_clean_leftovers "{\"appName\":\"crafted\",\"items\":$crafted,\"permanent\":true,\"scheduleRebootOnLock\":true}")"
same "protected items" "$(jq -c 'del(.backupDir)' <<<"$refused")" '{"removedCount":0,"scheduledRebootCount":0,"freedBytes":0,"failed":[
  {"path":"C:\\Program Files","reason":"受保护的系统路径，已自动跳过"},
  {"path":"C:\\windows\\system32\\drivers","reason":"受保护的系统路径，已自动跳过"},
  {"path":"HKEY_CURRENT_USER\\Software","reason":"禁止删除顶层注册表键"},
  {"path":"HKEY_CURRENT_USER\\Software\\","reason":"不支持的注册表根路径"},
  {"path":"victim.txt","reason":"受保护的系统路径，已自动跳过"}]}'
for p in 'C:\Program Files\Common Files' 'C:\windows\system32\drivers' 'C:\sandbox\victim.txt'; do exists "$p"; done
[[ "$(wine reg query 'HKCU\Software' </dev/null 2>/dev/null | tr -d '\r' | sort)" == "$user_keys_before" ]] \
  || fail "keys under HKCU\\Software changed"
no_key "$pending_key" /v PendingFileRenameOperations

step "clean to the Recycle Bin"
wine "$demo_win" install </dev/null
scan="$(call qy_scan_leftovers "{\"app\":$app}")"
trashed="$(jq -c '[.items[] | select(.selected and .kind != "registryKey" and .kind != "registryValue")]' <<<"$scan")"
same "recyclable items" "$(jq -c 'length' <<<"$trashed")" 6
clean="$(call qy_clean_leftovers "$(jq -cn --argjson items "$(jq -c .items <<<"$scan")" \
  '{appName: "Zephyr Notes 2.4", items: $items, permanent: false, scheduleRebootOnLock: false}')")"
same "recycle result" "$(jq -c '.backupDir = (.backupDir != null)' <<<"$clean")" \
  "{\"removedCount\":10,\"scheduledRebootCount\":0,\"freedBytes\":$(jq '[.[].sizeBytes] | add' <<<"$trashed"),\"backupDir\":true,\"failed\":[]}"
no_key 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZephyrNotes' /reg:64
# Each item is in this root's trash, recorded under its own Linux path.
trash="$XDG_DATA_HOME/Trash"
trash_paths="$(cat "$trash"/info/*.trashinfo 2>/dev/null | sed -n 's/^Path=//p' \
  | python3 -c 'import sys, urllib.parse; [print(urllib.parse.unquote(l.rstrip("\n")).lower()) for l in sys.stdin]')"
while IFS= read -r p; do
  gone "$p"
  suffix="$(tr '[:upper:]' '[:lower:]' <<<"c:/${p#C:\\}" | tr '\\' '/')"
  grep -qxF -- "$(tr '[:upper:]' '[:lower:]' <<<"$WINEPREFIX")/dosdevices/$suffix" <<<"$trash_paths" \
    || fail "$p is not in the Recycle Bin"
done < <(jq -r '.[].path' <<<"$trashed")
[[ "$(ls "$trash/files" | wc -l)" -eq 6 ]] || fail "the Recycle Bin holds $(ls "$trash/files" | wc -l) items, not 6"

step "nothing outside the test's root"
[[ "$(cat "$canary")" == "the removal test must leave this alone" ]] || fail "the canary beside the root changed"
[[ "$(count_trash)" -eq "$real_trash_before" ]] || fail "the real Recycle Bin at $real_trash changed"
[[ "$(home_zephyr)" == "$real_home_before" ]] || fail "Zephyr files appeared in the real home"
exists 'C:\sandbox\victim.txt'

completed=1
exit "$failed"
