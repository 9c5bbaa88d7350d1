#!/usr/bin/env bash
# velumor-make and velumor-apply end to end on folders: a patch from two old versions to the
# new one is applied to a copy of each old version, which must then equal the new version byte
# for byte, with the replaced and removed files in the backup folder; a second run finds
# everything already new; an empty TARGET is the current folder, a Windows folder location
# without --windows-dir ends with 40; usage and container errors give their exit codes, and
# a temporary folder without room for the working file 39.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
bash "$here/sample_versions.sh" "$t"
stub=$t/stub.exe; python3 "$here/support/write_test_stub.py" "$stub"
"$make" --stub "$stub" --old "$t/v1" --old "$t/v2" --new "$t/v3" -o "$t/patch.exe" > "$t/make.log"

for old in v1 v2; do
  cp -a "$t/$old" "$t/target-$old"
  "$apply" "$t/patch.exe" "$t/target-$old" > "$t/apply-$old.log" || { echo "apply to $old failed ($?)"; cat "$t/apply-$old.log"; exit 1; }
  diff -r --exclude=BACKUP "$t/v3" "$t/target-$old" || { echo "target-$old differs from v3"; exit 1; }
  cmp "$t/$old/app.exe" "$t/target-$old/BACKUP/app.exe"
  [ ! -e "$t/target-$old/PATCH0.TMP" ] || { echo "work folder left in target-$old"; exit 1; }
  grep -q '太好了! 更新程式成功的更新完畢了!' "$t/apply-$old.log"
  grep -q '目前正執行 「app.exe」 檔案的更新 : 完畢' "$t/apply-$old.log"
  # The committed files carry the new version's time stamps.
  [ "$(stat -c %Y "$t/v3/app.exe")" = "$(stat -c %Y "$t/target-$old/app.exe")" ]
done
cmp "$t/v1/old-plugin.dll" "$t/target-v1/BACKUP/old-plugin.dll"

# Again on an up-to-date folder: every patched file is found already new.
"$apply" "$t/patch.exe" "$t/target-v1" > "$t/again.log"
grep -q '(檔案早就已經更新了)' "$t/again.log"
diff -r --exclude=BACKUP "$t/v3" "$t/target-v1"

# A folder that holds none of the versions: the run fails with 33 and changes nothing.
mkdir -p "$t/unrelated"; printf 'something else' > "$t/unrelated/app.exe"
set +e; "$apply" "$t/patch.exe" "$t/unrelated" > "$t/unrelated.log"; rc=$?; set -e
[ "$rc" = 33 ] || { echo "unrelated folder gave $rc"; cat "$t/unrelated.log"; exit 1; }
[ "$(cat "$t/unrelated/app.exe")" = "something else" ] && [ "$(ls "$t/unrelated")" = "app.exe" ]

# An empty TARGET is the current folder, as on the window's command line: the run must not
# resolve its root to an empty text, which would put every path at the root of the drive.
cp -a "$t/v1" "$t/target-empty"
(cd "$t/target-empty" && "$apply" "$t/patch.exe" "" > "$t/empty.log") || { echo "an empty TARGET gave $?"; cat "$t/empty.log"; exit 1; }
diff -r --exclude=BACKUP "$t/v3" "$t/target-empty" || { echo "an empty TARGET did not patch the current folder"; exit 1; }

# A location in the Windows folder without --windows-dir has no root: 40 before any pass (the
# root would be empty, and every path at the root of the drive). With the option the same
# patch applies there.
printf '{"groups": [{"location": "windows", "old": ["%s"], "new": "%s"}]}' "$t/v1" "$t/v3" > "$t/windows.json"
"$make" --quiet --stub "$stub" --manifest "$t/windows.json" -o "$t/windows.exe"
cp -a "$t/v1" "$t/windows"
set +e; "$apply" "$t/windows.exe" "$t/windows" > "$t/windows.log"; rc=$?; set -e
[ "$rc" = 40 ] || { echo "no Windows folder gave $rc"; cat "$t/windows.log"; exit 1; }
grep -q '搜尋目標軟體的「安裝路徑」' "$t/windows.log"
diff -r "$t/v1" "$t/windows"
"$apply" --windows-dir "$t/windows" "$t/windows.exe" "$t/windows" > /dev/null
diff -r --exclude=BACKUP "$t/v3" "$t/windows" || { echo "the Windows folder is not the new version"; exit 1; }

set +e
"$apply" "$stub" "$t/v1" 2> "$t/err"; rc=$?
[ "$rc" = 255 ] || { echo "a program without a patch gave $rc"; exit 1; }
grep -q '不是一個更新程式檔案' "$t/err"
# No room for the working file in the temporary folder (every write to a file fails, as on
# a full disk): message 39 and its own exit code, not the 255 of a patch that cannot be read.
# Only its output may be written (through a pipe), nothing in the target changes.
cp -a "$t/v1" "$t/no-room"
out=$(bash -c 'trap "" XFSZ; ulimit -f 0; "$0" "$1" "$2" 2>&1; echo "rc=$?"' "$apply" "$t/patch.exe" "$t/no-room")
[ "${out##*rc=}" = 39 ] || { echo "a full temporary folder gave ${out##*rc=}"; echo "$out"; exit 1; }
grep -q '您的暫存檔案好像已經爆滿了耶' <<<"$out" || { echo "no message 39: $out"; exit 1; }
diff -r "$t/v1" "$t/no-room" || { echo "a full temporary folder changed the target"; exit 1; }
"$apply" 2>/dev/null; [ $? = 2 ] || { echo "no arguments did not give 2"; exit 1; }
"$apply" a b c 2>/dev/null; [ $? = 2 ] || { echo "three arguments did not give 2"; exit 1; }
"$apply" --restart=maybe "$t/patch.exe" 2>/dev/null; [ $? = 2 ] || { echo "--restart=maybe did not give 2"; exit 1; }
set -e
echo "folder patch applied from every old version: ok"
