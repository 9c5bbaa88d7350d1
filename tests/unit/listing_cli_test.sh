#!/usr/bin/env bash
# The dry-run listing, from velumor-make inspect --against and velumor-apply --check alike: on
# a mixed installation, one file of each state (replaced from old version 1, from old version
# 2, already new, added, obsolete and there, missing, of an unknown version with its size and
# CRC-32 beside those the patch knows) and the registry values a block would write. The two
# tools print the same lines; inspect --against writes nothing (not even a work folder or a
# lock for a moment: the folder's own time stays), and the exit code says whether the patch
# applies. Beside it: --install-path and --ask-first on the maker's folder form and in a
# manifest, and a patch without them byte for byte what it was. The listing of an English patch
# says the same lines in English.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$t"
python3 "$here/support/write_test_stub.py" stub.exe
mkdir -p v1 v2 v3
for v in 1 2 3; do
  for f in a b c d; do
    awk -v v=$v -v f=$f 'BEGIN { srand(length(f) * 7 + index("abcd", f)); for (i = 0; i < 3000; i++) printf "%c", 65 + int(rand() * 26); printf "\nversion %s of %s\n", v, f }' > v$v/$f.dll
  done
done
printf 'old only\n' > v1/gone.txt; cp v1/gone.txt v2/gone.txt
printf 'added in 3\n' > v3/added.txt
cat > app.json <<'JSON'
{"groups": [{"old": ["v1", "v2"], "new": "v3",
  "registry": [{"condition": {"root": "HKLM", "key": "Software\\Acme", "value": "Home"},
                "keys": [{"root": "HKLM", "key": "Software\\Acme",
                          "values": [{"name": "Version", "type": "REG_SZ", "data": "3.0"},
                                     {"name": "Build", "type": "REG_DWORD", "data": 300}]}]}]}]}
JSON
"$make" --quiet --stub stub.exe --manifest app.json -o patch.exe || fail "velumor-make"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n"Home"="x"\n' > store.reg

# a from v1, b from v2, c already new, d changed by hand, gone.txt there, added.txt missing
# (it is added); then a second folder where d is missing altogether.
mkdir mixed
cp v1/a.dll mixed/; cp v2/b.dll mixed/; cp v3/c.dll mixed/; cp v1/gone.txt mixed/
cp v1/d.dll mixed/; printf 'hand edit' >> mixed/d.dll
touch -d '2024-02-02 02:02:02' mixed mixed/*
listing() { (cd "$1" && find . -printf '%y %m %s %T@ %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
listing mixed > before

rc=0; "$make" inspect --against mixed --registry store.reg patch.exe > inspect.out 2> inspect.err || rc=$?
[ "$rc" = 33 ] || { cat inspect.out inspect.err; fail "inspect --against: exit code $rc, want 33"; }
listing mixed | cmp -s - before || fail "inspect --against changed the folder (or its time)"
crc() { python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }
size() { stat -c %s "$1"; }
cat > want <<EOF
檔案 「a.dll」 : 將從第 1 個舊版本更新成新版本
檔案 「b.dll」 : 將從第 2 個舊版本更新成新版本
檔案 「c.dll」 : 早就已經是新版本了
檔案 「d.dll」 : 版本不明 ($(size mixed/d.dll) 位元組, CRC-32 $(crc mixed/d.dll))；更新程式認得的版本 :
    第 1 個舊版本 : $(size v1/d.dll) 位元組, CRC-32 $(crc v1/d.dll)
    第 2 個舊版本 : $(size v2/d.dll) 位元組, CRC-32 $(crc v2/d.dll)
    新版本 : $(size v3/d.dll) 位元組, CRC-32 $(crc v3/d.dll)
檔案 「added.txt」 : 將會新增這個檔案
檔案 「gone.txt」 : 沒有用了，將會被移除 (移到備份資料夾)
登錄值 「HKEY_LOCAL_MACHINE\\Software\\Acme」 的 「Version」 將寫入 : "3.0"
登錄值 「HKEY_LOCAL_MACHINE\\Software\\Acme」 的 「Build」 將寫入 : 數值 300
EOF
# The records come in the maker's order; compare as sets of lines, each a file's entry.
diff <(sort want) <(sort inspect.out) || fail "inspect --against listed something else"
grep -q 'message 33' inspect.err || { cat inspect.err; fail "inspect --against does not say why"; }

# velumor-apply --check says the same lines (its log, before the rebuild test), and leaves
# the files as they were.
rc=0; "$apply" --check --registry store.reg patch.exe mixed > check.out 2> check.err || rc=$?
[ "$rc" = 33 ] || { cat check.out check.err; fail "velumor-apply --check: exit code $rc, want 33"; }
while IFS= read -r line; do grep -qxF -- "$line" check.out || fail "velumor-apply --check lacks: $line"; done < want

# d missing, gone.txt already gone, the registry condition unmet: the missing file and the
# condition are named, nothing is written.
mkdir missing; cp v1/a.dll v1/b.dll v1/c.dll missing/
printf 'REGEDIT4\n' > empty.reg
rc=0; "$make" inspect --against missing --registry empty.reg patch.exe > missing.out 2>/dev/null || rc=$?
[ "$rc" = 33 ] || fail "a missing file gave $rc"
grep -qxF '檔案 「d.dll」 : 找不到這個檔案；更新程式認得的版本 :' missing.out || { cat missing.out; fail "the missing d.dll"; }
grep -qxF '檔案 「gone.txt」 : 沒有用了，早就已經不存在了' missing.out || fail "gone.txt already gone"
grep -qxF '登錄值 「HKEY_LOCAL_MACHINE\Software\Acme」 的 「Home」 不存在 : 不會寫入任何登錄值' missing.out ||
  { cat missing.out; fail "the unmet registry condition"; }
[ ! -e missing/BACKUP ] && [ -z "$(find missing -iname 'patch*.tmp' -o -iname velumor.lck)" ] || fail "something was written"

# Everything applies: exit code 0 from both.
cp -a v2 good
"$make" inspect --against good --registry store.reg patch.exe > good.out || fail "inspect --against a good folder"
"$apply" --check --registry store.reg patch.exe good > /dev/null || fail "velumor-apply --check a good folder"

# The same patch in English: every kind of line in the patch's language, from both tools. A
# table: the folder, then a line that inspect --against prints for it (every line it prints).
sed 's/^{/{"language": "en", /' app.json > app-en.json
"$make" --quiet --stub stub.exe --manifest app-en.json -o patch-en.exe || fail "velumor-make, an English manifest"
while IFS='|' read -r folder line; do
  printf '%s\n' "$line" >> "want-en-$folder"
done <<EOF
mixed|File "a.dll": will be updated from old version 1 to the new version
mixed|File "b.dll": will be updated from old version 2 to the new version
mixed|File "c.dll": is already the new version
mixed|File "d.dll": of an unknown version ($(size mixed/d.dll) bytes, CRC-32 $(crc mixed/d.dll)); the versions this patch knows:
mixed|    old version 1: $(size v1/d.dll) bytes, CRC-32 $(crc v1/d.dll)
mixed|    old version 2: $(size v2/d.dll) bytes, CRC-32 $(crc v2/d.dll)
mixed|    new version: $(size v3/d.dll) bytes, CRC-32 $(crc v3/d.dll)
mixed|File "added.txt": will be added
mixed|File "gone.txt": is no longer needed and will be removed (moved to the backup folder)
mixed|Registry value "Version" in "HKEY_LOCAL_MACHINE\\Software\\Acme" will be set to "3.0"
mixed|Registry value "Build" in "HKEY_LOCAL_MACHINE\\Software\\Acme" will be set to the number 300
missing|File "a.dll": will be updated from old version 1 to the new version
missing|File "b.dll": will be updated from old version 1 to the new version
missing|File "c.dll": will be updated from old version 1 to the new version
missing|File "d.dll": cannot be found; the versions this patch knows:
missing|    old version 1: $(size v1/d.dll) bytes, CRC-32 $(crc v1/d.dll)
missing|    old version 2: $(size v2/d.dll) bytes, CRC-32 $(crc v2/d.dll)
missing|    new version: $(size v3/d.dll) bytes, CRC-32 $(crc v3/d.dll)
missing|File "added.txt": will be added
missing|File "gone.txt": is no longer needed and is already gone
missing|Registry value "Home" in "HKEY_LOCAL_MACHINE\\Software\\Acme" does not exist: no registry value will be written
EOF
for folder in mixed missing; do
  registry=store.reg; [ "$folder" = missing ] && registry=empty.reg
  listing "$folder" > "before-en-$folder"
  rc=0; "$make" inspect --against "$folder" --registry "$registry" patch-en.exe > "en-$folder.out" 2> "en-$folder.err" || rc=$?
  [ "$rc" = 33 ] || { cat "en-$folder.out" "en-$folder.err"; fail "English inspect --against $folder: exit code $rc"; }
  diff <(sort "want-en-$folder") <(sort "en-$folder.out") || fail "English inspect --against $folder listed something else"
  listing "$folder" | cmp -s - "before-en-$folder" || fail "the English listing changed $folder (or its time)"
  # velumor-apply's log breaks a line longer than its width after a blank, as it does every
  # text: the lines are looked for with those breaks taken out.
  rc=0; "$apply" --check --registry "$registry" patch-en.exe "$folder" > "en-check-$folder.out" 2>&1 || rc=$?
  [ "$rc" = 33 ] || fail "English velumor-apply --check $folder: exit code $rc"
  tr -d '\n' < "en-check-$folder.out" > "en-check-$folder.flat"
  while IFS= read -r line; do
    grep -qF -- "$line" "en-check-$folder.flat" || { cat "en-check-$folder.out"; fail "English --check $folder lacks: $line"; }
  done < "want-en-$folder"
done
grep -q 'message 33' en-mixed.err || fail "English inspect --against does not say why"

# --install-path: the folder form's location read from the registry; --ask-first marked.
"$make" --quiet --stub stub.exe --old v1 --new v3 -o plain.exe
"$make" --quiet --stub stub.exe --old v1 --new v3 -o plain2.exe
cmp -s plain.exe plain2.exe || fail "the same inputs gave different patches"
"$make" --quiet --stub stub.exe --old v1 --new v3 --install-path 'HKLM\Software\Acme\App:InstallDir' --ask-first -o reg.exe
"$make" --quiet --stub stub.exe --old v1 --new v3 --install-path 'HKLM\Software\Acme\App:InstallDir' --ask-first -o reg2.exe
cmp -s reg.exe reg2.exe || fail "the same inputs gave different patches (--install-path, --ask-first)"
"$make" inspect reg.exe > reg.txt
grep -qx 'group 0: the folder in the registry at HKEY_LOCAL_MACHINE\\Software\\Acme\\App, value "InstallDir"; backup folder "BACKUP"' reg.txt ||
  { cat reg.txt; fail "--install-path is not the group's location"; }
grep -qx 'run: the window waits for the Apply button (ask first)' reg.txt || fail "--ask-first not carried"
! grep -q '^run:' <("$make" inspect plain.exe) || fail "a plain patch says it asks first"
cp -a v1 installed
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme\\App]\n"InstallDir"="%s"\n' "$t/installed" > app.reg
"$apply" --registry app.reg reg.exe elsewhere > reg-apply.out || { cat reg-apply.out; fail "applying the --install-path patch"; }
diff -r --exclude=BACKUP v3 installed > /dev/null || fail "the registry's folder was not patched"
[ ! -e elsewhere ] || fail "the given folder was used instead of the registry's"
for bad in 'Software\Acme:Dir' 'HKLM\Software\Acme' 'HKXX\Software\Acme:Dir' 'HKLM\:Dir'; do
  rc=0; "$make" --quiet --stub stub.exe --old v1 --new v3 --install-path "$bad" -o bad.exe 2> bad.err || rc=$?
  [ "$rc" = 2 ] || fail "--install-path $bad gave $rc"
  [ ! -e bad.exe ] || fail "--install-path $bad wrote a patch"
done
# In a manifest: installPath and askFirst; installPath beside location is refused.
printf '{"askFirst": true, "groups": [{"installPath": "HKCU\\\\Software\\\\Acme:", "old": ["v1"], "new": "v3"}]}' > m.json
"$make" --quiet --stub stub.exe --manifest m.json -o m.exe || fail "manifest with installPath and askFirst"
"$make" inspect m.exe | grep -qx 'group 0: the folder in the registry at HKEY_CURRENT_USER\\Software\\Acme, value ""; backup folder "BACKUP"' ||
  { "$make" inspect m.exe; fail "installPath in a manifest"; }
"$make" inspect m.exe | grep -qx 'run: the window waits for the Apply button (ask first)' || fail "askFirst in a manifest"
printf '{"groups": [{"installPath": "HKCU\\\\A:B", "location": "given", "old": ["v1"], "new": "v3"}]}' > both.json
! "$make" --quiet --stub stub.exe --manifest both.json -o both.exe 2>/dev/null || fail "installPath beside location"
echo "all checks passed"
