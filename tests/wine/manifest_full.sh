#!/usr/bin/env bash
# A patch made by velumor-make from a manifest that uses every feature, applied by the real
# velumor.exe under Wine to the oldest version:
#   group 0, the given folder: app.exe patched with an exclusion window whose bytes in the
#     installed copy differ from those at make time; an optional file and an optional quiet
#     file that the target lacks (one warning line, for the first only); a file shipped whole;
#     an added file; an obsolete file; a left-out file that stays as it is; a registry block
#     writing REG_SZ (Big5), REG_DWORD, REG_BINARY, REG_EXPAND_SZ and REG_MULTI_SZ values;
#   group 1, a registry path: its folder comes from a value set up in the prefix;
#   group 2, the System folder: a file only this test adds there.
# The files are compared byte for byte and the values read back with reg query.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
window_session
# The Big5 backup folder name needs zh_TW.UTF-8.
compile_zh_tw_locale

readonly NO_SOURCE="(沒有符合的來源檔案)"
readonly WARNING="警告! 無法建立更新檔案"

# edit FILE OFFSET TEXT: TEXT written over FILE's bytes at OFFSET.
edit() { printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
reg() { timeout 30 wine reg "$@" </dev/null 2>/dev/null | tr -d '\r' | iconv -f BIG5 -t UTF-8; }
# value KEY NAME: "TYPE DATA" as reg query prints them, or "missing".
value() {
  local out
  out=$(reg query "$1" /v "$2") || { echo missing; return; }
  sed -n "s/^ *$2 \{2,\}\(REG_[A-Z_]*\) *\(.*\)\$/\1 \2/p" <<<"$out" | sed 's/ *$//'
}

# ----- the versions
mkdir -p v1 v2 v3 s1 s2 sys
bytes 1 30000 >v1/app.exe
# The same serial number in every copy at make time, which a delta would gladly copy.
edit v1/app.exe 1000 SERIAL-0
cp v1/app.exe v2/app.exe
edit v2/app.exe 5000 "second version"
cp v2/app.exe v3/app.exe
edit v3/app.exe 20000 "third version"
for f in opt quiet; do
  bytes "${#f}" 4000 >"v1/$f.dll"
  cp "v1/$f.dll" "v2/$f.dll"
  cp "v1/$f.dll" "v3/$f.dll"
  edit "v3/$f.dll" 100 "new $f"
done
bytes 7 3000 >v1/whole.dat
cp v1/whole.dat v2/whole.dat
cp v1/whole.dat v3/whole.dat
edit v3/whole.dat 10 "shipped whole"
printf 'only the old versions have it\n' | tee v1/gone.txt >v2/gone.txt
printf 'user settings, old\n' | tee v1/keep.ini >v2/keep.ini
printf 'user settings, new\n' >v3/keep.ini
printf 'new in the third version\n' >v3/added.txt
bytes 9 5000 >s1/lib.dll
cp s1/lib.dll s2/lib.dll
edit s2/lib.dll 2500 "shared library 2"
readonly SYSTEM_FILE=velumor_manifest_test.dll
printf 'a file for the System folder\n' >"sys/$SYSTEM_FILE"

cat >app.json <<'EOF'
{
  "description": "Velumor 清單測試\n第二行",
  "groups": [
    {
      "old": ["v1", "v2"],
      "new": "v3",
      "backup": "舊檔案",
      "files": {
        "app.exe": {"window": {"start": 1000, "length": 8}},
        "opt.dll": {"optional": true},
        "quiet.dll": {"optional": true, "quiet": true},
        "whole.dat": {"whole": true},
        "keep.ini": {"leaveOut": true}
      },
      "registry": [
        {
          "condition": {"root": "HKLM", "key": "Software\\VelumorTest\\Shared", "value": "Folder"},
          "keys": [
            {
              "root": "HKCU",
              "key": "Software\\VelumorTest\\Settings",
              "values": [
                {"name": "Greeting", "type": "REG_SZ", "data": "許功蓋 你好"},
                {"name": "Count", "type": "REG_DWORD", "data": 258},
                {"name": "Blob", "type": "REG_BINARY", "data": "01 02 ff"},
                {"name": "Home", "type": "REG_EXPAND_SZ", "data": "%SystemRoot%\\velumor"},
                {"name": "List", "type": "REG_MULTI_SZ", "data": ["one", "two"]}
              ]
            }
          ]
        }
      ]
    },
    {
      "location": {"kind": "registry", "root": "HKEY_LOCAL_MACHINE",
                   "key": "Software\\VelumorTest\\Shared", "value": "Folder"},
      "old": ["s1"],
      "new": "s2"
    },
    {"location": "system", "new": "sys"}
  ]
}
EOF
"$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --manifest app.json -o patch.exe >"$T/make.log" 2>&1 ||
  { cat "$T/make.log"; die "velumor-make --manifest"; }
kind_of() { awk -v f="$1" '$2 == f { print $3 }' "$T/make.log"; }
check "whole.dat goes in as an added file" "$(kind_of whole.dat)" added
check "app.exe is patched" "$(kind_of app.exe)" patched
check "keep.ini has no record" "$(kind_of keep.ini)" ""

# ----- the installation: the oldest version, whose app.exe holds its own serial number, and
# without the optional files
cp -a v1 target
edit target/app.exe 1000 USER-XYZ
rm target/opt.dll target/quiet.dll
cp target/app.exe installed-app.exe
cp -a s1 shared-target
system_dir=$WINEPREFIX/drive_c/windows/system32
[ ! -e "$system_dir/$SYSTEM_FILE" ] || die "$SYSTEM_FILE already in the System folder"
reg add 'HKLM\Software\VelumorTest\Shared' /v Folder /d "$(winpath shared-target)" /f >/dev/null
reg add 'HKCU\Software\VelumorTest\Settings' /v Kept /d 'as it was' /f >/dev/null

start_app "$T/work/patch.exe" "$(winpath target)"
drive wait-window 15000
check "window shown" "$DRIVE_RC" 0
drive wait-idle 60000
check "run over" "$DRIVE_RC" 0
LOG=$(log_lines)
read_controls
drive close
wait_app 20
check "exit code" "$APP_RC" 0
check "success is the last entry" "$(tail -n 1 <<<"$LOG")" "$SUCCEEDED"
check "description shown" "$(control_field Edit 1 text)" 'Velumor 清單測試\r\r\n第二行'

# Group 0.
check "app.exe is the new version despite its own serial number" "$(same v3/app.exe target/app.exe)" same
check "the installed app.exe is in the backup folder" "$(same installed-app.exe target/舊檔案/app.exe)" same
check "whole.dat new" "$(same v3/whole.dat target/whole.dat)" same
check "whole.dat backed up" "$(same v1/whole.dat target/舊檔案/whole.dat)" same
check "added.txt added" "$(same v3/added.txt target/added.txt)" same
check "gone.txt moved to the backup folder" \
  "$([ ! -e target/gone.txt ] && same v1/gone.txt target/舊檔案/gone.txt)" same
check "keep.ini left as it was" "$(same v1/keep.ini target/keep.ini)" same
check "optional files not created" "$(ls target/opt.dll target/quiet.dll 2>/dev/null)" ""
opt_line=$(grep -n "「opt.dll」" <<<"$LOG" | cut -d: -f1)
quiet_line=$(grep -n "「quiet.dll」" <<<"$LOG" | cut -d: -f1)
check "opt.dll: no source found" "$(sed -n "${opt_line:-0}p" <<<"$LOG" | grep -cF "$NO_SOURCE")" 1
check "opt.dll: the warning follows" "$(sed -n "$((${opt_line:-0} + 1))p" <<<"$LOG" | grep -cF "$WARNING")" 1
check "quiet.dll: no source found" "$(sed -n "${quiet_line:-0}p" <<<"$LOG" | grep -cF "$NO_SOURCE")" 1
check "quiet.dll: no warning" "$(grep -cF "$WARNING" <<<"$LOG")" 1
check "group 0: no work folder left" "$(find target -maxdepth 1 -name 'PATCH*' | wc -l)" 0
check "group 0: every other file as the new version" \
  "$(diff -r --exclude=舊檔案 --exclude=keep.ini --exclude=opt.dll --exclude=quiet.dll v3 target >/dev/null && echo equal)" equal

# Group 1, found through the registry.
check "shared lib.dll new" "$(same s2/lib.dll shared-target/lib.dll)" same
check "shared lib.dll backed up" "$(same s1/lib.dll shared-target/BACKUP/lib.dll)" same

# Group 2, the System folder.
check "System folder file added" "$(same "sys/$SYSTEM_FILE" "$system_dir/$SYSTEM_FILE")" same
check "System folder: no work folder left" "$(find "$system_dir" -maxdepth 1 -name 'PATCH*' | wc -l)" 0
rm -f "$system_dir/$SYSTEM_FILE"

# The registry block.
key='HKCU\Software\VelumorTest\Settings'
check "REG_SZ in Big5" "$(value "$key" Greeting)" "REG_SZ 許功蓋 你好"
check "REG_DWORD" "$(value "$key" Count)" "REG_DWORD 0x102"
check "REG_BINARY" "$(value "$key" Blob)" "REG_BINARY 0102FF"
check "REG_EXPAND_SZ" "$(value "$key" Home)" 'REG_EXPAND_SZ %SystemRoot%\velumor'
check "REG_MULTI_SZ" "$(value "$key" List)" 'REG_MULTI_SZ one\0two'
check "other values kept" "$(value "$key" Kept)" "REG_SZ as it was"
finish
