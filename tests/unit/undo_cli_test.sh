#!/usr/bin/env bash
# velumor-apply --undo end to end: a patch made by velumor-make from two old versions is
# applied to a copy of the oldest, then undone: the folder is byte for byte what it was (no
# backup folder, no folder made for an added file). A file changed since is refused with 61 and
# nothing changed, then forced; an undo without a record gives 63; --force alone and --undo
# with --check are bad usage.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
bash "$here/sample_versions.sh" "$t"
stub=$t/stub.exe; python3 "$here/support/write_test_stub.py" "$stub"
"$make" --stub "$stub" --old "$t/v1" --old "$t/v2" --new "$t/v3" -o "$t/patch.exe" > "$t/make.log"
fail() { echo "FAIL: $*"; exit 1; }
listing() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort); }
code() { set +e; "$@" > "$t/out.log" 2> "$t/err.log"; echo $?; set -e; }

cp -a "$t/v1" "$t/a"
listing "$t/a" > "$t/a.before"
"$apply" "$t/patch.exe" "$t/a" > /dev/null
diff -r --exclude=BACKUP "$t/v3" "$t/a" > /dev/null || fail "the run did not give the new version"
[ -f "$t/a/BACKUP/VELUMOR.U00" ] || fail "no run record"
[ "$(code "$apply" --undo "$t/patch.exe" "$t/a")" = 0 ] || { cat "$t/out.log" "$t/err.log"; fail "undo failed"; }
grep -q '還原完畢了! 檔案都已經回到更新前的版本。' "$t/out.log" || fail "no success line"
grep -q '正在還原 「app.exe」 : 完畢' "$t/out.log" || fail "no line for app.exe"
listing "$t/a" | cmp -s - "$t/a.before" || fail "the undone folder is not the old one"
[ "$(code "$apply" --undo "$t/patch.exe" "$t/a")" = 63 ] || fail "a second undo is not 63"
listing "$t/a" | cmp -s - "$t/a.before" || fail "the refused undo changed the folder"

cp -a "$t/v1" "$t/b"
listing "$t/b" > "$t/b.before"
"$apply" "$t/patch.exe" "$t/b" > /dev/null
printf 'edited by hand' > "$t/b/readme.txt"
listing "$t/b" > "$t/b.changed"
[ "$(code "$apply" --undo "$t/patch.exe" "$t/b")" = 61 ] || fail "a changed file is not refused with 61"
grep -q '檔案「readme.txt」在更新之後又被改過了' "$t/out.log" || { cat "$t/out.log"; fail "the refusal does not name the file"; }
listing "$t/b" | cmp -s - "$t/b.changed" || fail "the refused undo changed the folder"
[ "$(code "$apply" --undo --force "$t/patch.exe" "$t/b")" = 0 ] || fail "the forced undo failed"
listing "$t/b" | cmp -s - "$t/b.before" || fail "the forced undo did not give the old folder"

[ "$(code "$apply" --force "$t/patch.exe" "$t/b")" = 2 ] || fail "--force alone is no usage error"
[ "$(code "$apply" --undo --check "$t/patch.exe" "$t/b")" = 2 ] || fail "--undo --check is no usage error"
echo "undo cli: ok"
