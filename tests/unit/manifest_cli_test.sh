#!/usr/bin/env bash
# velumor-make --manifest end to end on Linux: a patch of three groups (the given folder with
# a window, an optional file and a left-out file; a folder read from the registry store; the
# System folder) with a registry block, applied by velumor-apply; a group of registry writes
# only; the options refused beside --manifest and a schema error, which leave no output.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
cd "$t"
fail() { echo "FAIL: $*"; exit 1; }
python3 "$here/support/write_test_stub.py" stub.exe

mkdir -p v1 v2 lib1 lib2 sys
head -c 20000 /dev/urandom >v1/app.exe
printf 'SERIAL-0' | dd of=v1/app.exe bs=1 seek=300 conv=notrunc status=none
cp v1/app.exe v2/app.exe
printf 'second version' | dd of=v2/app.exe bs=1 seek=9000 conv=notrunc status=none
printf 'plug-in 1\n' >v1/plugin.dll
printf 'plug-in 2\n' >v2/plugin.dll
printf 'mine\n' >v1/user.ini
printf 'theirs\n' >v2/user.ini
printf 'library 1\n' >lib1/lib.dll
printf 'library 2\n' >lib2/lib.dll
printf 'for the System folder\n' >sys/acme.sys
cat >app.json <<'EOF'
{
  "description": "清單\nmanifest",
  "groups": [
    {"old": ["v1"], "new": "v2",
     "files": {"app.exe": {"window": {"start": 300, "length": 8}},
               "plugin.dll": {"optional": true},
               "user.ini": {"leaveOut": true}},
     "registry": [{"condition": {"root": "HKLM", "key": "Software\\Acme", "value": "Shared"},
                   "keys": [{"root": "HKCU", "key": "Software\\Acme",
                             "values": [{"name": "Count", "type": "REG_DWORD", "data": 258},
                                        {"name": "Name", "type": "REG_SZ", "data": "許功蓋"}]}]}]},
    {"location": {"kind": "registry", "root": "HKLM", "key": "Software\\Acme", "value": "Shared"},
     "old": ["lib1"], "new": "lib2"},
    {"location": "system", "new": "sys"}
  ]
}
EOF
"$make" --stub stub.exe --manifest app.json -o patch.exe >make.log || { cat make.log; fail "velumor-make"; }
"$make" inspect patch.exe | grep -q '^清單$' || fail "description not in the patch"
# What the patch holds, as JSON, checked against the folders it was made from.
"$make" inspect --json patch.exe >inspect.json || fail "inspect --json"
python3 - "$t" <<'PY' || fail "inspect --json does not show the patch: $(cat inspect.json)"
import json, os, sys, zlib
t = sys.argv[1]
p = json.load(open(os.path.join(t, "inspect.json")))
crc = lambda path: "%08X" % (zlib.crc32(open(os.path.join(t, path), "rb").read()) ^ 0xFFFFFFFF)
size = lambda path: os.path.getsize(os.path.join(t, path))
assert p["description"] == "清單\nmanifest", p["description"]
assert p["integrity"]["bodySize"] > 0
g0, g1, g2 = p["groups"]
assert g0["location"] == "the given folder" and g0["backupFolder"] == "BACKUP"
app, plugin, block = g0["records"]
assert app["kind"] == "patched" and app["name"] == "app.exe" and app["newSize"] == size("v2/app.exe")
assert app["newWindow"] == {"start": 300, "length": 8} and len(app["oldVersions"]) == 1
assert app["oldVersions"][0]["size"] == size("v1/app.exe") and app["oldVersions"][0]["window"]["length"] == 8
assert plugin["kind"] == "patched" and plugin["optional"] and not plugin["quiet"]
assert plugin["newCrc"] == crc("v2/plugin.dll") and plugin["oldVersions"][0]["crc"] == crc("v1/plugin.dll")
assert block["kind"] == "registry"
assert block["condition"] == {"key": "HKEY_LOCAL_MACHINE\\Software\\Acme", "value": "Shared", "trimCount": 0}, block["condition"]
ops = block["operations"]
assert ops[0] == {"op": "open key", "key": "HKEY_CURRENT_USER\\Software\\Acme"}, ops
assert ops[1]["value"] == "Count" and ops[1]["type"] == 4 and ops[1]["number"] == 258, ops
assert ops[2]["value"] == "Name" and ops[2]["type"] == 1 and ops[2]["text"] == "許功蓋", ops
assert g1["location"] == "the folder in the registry at" and g1["key"] == "HKEY_LOCAL_MACHINE\\Software\\Acme"
assert [r["kind"] for r in g1["records"]] == ["patched"]
assert g2["location"] == "the System folder" and g2["records"] == [{"kind": "added", "name": "acme.sys", "size": size("sys/acme.sys")}]
PY
"$make" inspect patch.exe >inspect.txt
grep -qx '  patched   app.exe: new 20000 bytes, CRC [0-9A-F]\{8\}, window 300+8; 1 old version (20000 bytes window 300+8)' inspect.txt &&
  grep -qx '  added     acme.sys: 22 bytes' inspect.txt && grep -q '^  registry  if HKEY_LOCAL_MACHINE.Software.Acme value "Shared" is set:$' inspect.txt ||
  { cat inspect.txt; fail "inspect's listing"; }

cp -a v1 target
printf 'USER-XYZ' | dd of=target/app.exe bs=1 seek=300 conv=notrunc status=none
rm target/plugin.dll
cp -a lib1 shared
mkdir sysdir
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Acme]\n"Shared"="%s"\n\n[HKEY_CURRENT_USER\\Software\\Acme]\n' \
  "$t/shared" >store.reg
"$apply" --registry store.reg --system-dir sysdir patch.exe target >apply.log || { cat apply.log; fail "velumor-apply"; }
cmp v2/app.exe target/app.exe || fail "app.exe is not the new version"
[ ! -e target/plugin.dll ] || fail "the optional plugin.dll was created"
cmp v1/user.ini target/user.ini || fail "the left-out user.ini changed"
cmp lib2/lib.dll shared/lib.dll || fail "the registry group's lib.dll is not new"
cmp sys/acme.sys sysdir/acme.sys || fail "the System folder's file is missing"
grep -qx '"Count"=dword:00000102' store.reg || { cat store.reg; fail "REG_DWORD not written"; }
grep -qxF "\"Name\"=\"$(printf '許功蓋' | iconv -f UTF-8 -t BIG5)\"" store.reg || { cat store.reg; fail "REG_SZ not written in Big5"; }

# A group of registry writes only, beside files that are left out and differ.
cat >registry-only.json <<'EOF'
{"groups": [{"old": ["v1"], "new": "v2",
             "files": {"app.exe": {"leaveOut": true}, "plugin.dll": {"leaveOut": true}, "user.ini": {"leaveOut": true}},
             "registry": [{"condition": {"root": "HKLM", "key": "Software\\Acme", "value": "Shared"},
                           "keys": [{"root": "HKCU", "key": "Software\\Acme",
                                     "values": [{"name": "Only", "type": "REG_DWORD", "data": 1}]}]}]}]}
EOF
"$make" --stub stub.exe --manifest registry-only.json -o registry-only.exe >make.log || { cat make.log; fail "a registry-only patch"; }

# Refused: folder options beside --manifest (usage, 2) and a schema error (1); no output.
set +e
"$make" --stub stub.exe --manifest app.json --backup OLD -o refused.exe 2>err.log; rc=$?
set -e
[ "$rc" = 2 ] || fail "--backup beside --manifest gave $rc"
grep -q -- '--backup cannot be given with --manifest' err.log || { cat err.log; fail "usage message"; }
printf '{"groups": [{"new": "v2", "backup": ""}]}' >bad.json
set +e
"$make" --stub stub.exe --manifest bad.json -o refused.exe 2>err.log; rc=$?
set -e
[ "$rc" = 1 ] || fail "a schema error gave $rc"
grep -q 'bad.json: groups\[0\].backup: must not be empty' err.log || { cat err.log; fail "schema message"; }
# A manifest that cannot be read is refused with the reason.
mkdir -p folder.json
while IFS='|' read -r manifest pattern; do
  set +e
  "$make" --stub stub.exe --manifest "$manifest" -o refused.exe 2>err.log; rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$manifest gave $rc"
  grep -qF -- "$pattern" err.log || { cat err.log; fail "no \"$pattern\" for $manifest"; }
done <<'CASES'
missing.json|cannot read the manifest missing.json: No such file or directory
folder.json|the manifest folder.json is a folder, not a file
CASES
[ ! -e refused.exe ] || fail "an output was left behind"
[ -z "$(ls -A | grep -i tmp || true)" ] || fail "a temporary file was left behind: $(ls -A)"
echo "manifest patches made and applied: ok"
