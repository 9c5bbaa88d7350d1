#!/usr/bin/env bash
# velumor-apply with a file that cannot be moved aside (made immutable, or in a read-only
# folder when not run as root): the run ends with 10 and leaves the moves in the pending-moves
# file; --complete-pending carries them out as the restart would, after which the folder is the
# new version and the backup folder holds the old files; --restart=yes carries them out at once
# (exit code 7), and a move that still cannot happen leaves its file old and readable; a
# pending-moves file that cannot be written gives 254, not 10 or 7.
set -euo pipefail
make=${VELUMOR_MAKE:?} apply=${VELUMOR_APPLY:?}
here=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d)
held=()
release() { for f in "${held[@]}"; do chattr -i "$f" 2>/dev/null || chmod u+w "$(dirname "$f")"; done; held=(); }
trap 'release; rm -rf "$t"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Holds a file so that it reads but cannot be moved.
hold() {
  if chattr +i "$1" 2>/dev/null || { [ "$(id -u)" != 0 ] && chmod a-w "$(dirname "$1")"; }; then
    held+=("$1")
  else
    echo "SKIP: no way to keep a file from moving here"; exit 77
  fi
}

bash "$here/sample_versions.sh" "$t"
stub=$t/stub.exe; python3 "$here/support/write_test_stub.py" "$stub"
"$make" --stub "$stub" --old "$t/v1" --old "$t/v2" --new "$t/v3" -o "$t/patch.exe" > "$t/make.log"

# The commit stops at lib/core.dll: app.exe is new at once, the rest waits.
cp -a "$t/v1" "$t/a"
hold "$t/a/lib/core.dll"
set +e; "$apply" --restart=no "$t/patch.exe" "$t/a" > "$t/a.log"; rc=$?; set -e
[ "$rc" = 10 ] || { cat "$t/a.log"; fail "a file in use gave $rc, not 10"; }
cmp "$t/v3/app.exe" "$t/a/app.exe" || fail "app.exe is not new at once"
cmp "$t/v1/app.exe" "$t/a/BACKUP/app.exe"
for f in lib/core.dll readme.txt old-plugin.dll; do cmp "$t/v1/$f" "$t/a/$f" || fail "$f changed before the restart"; done
for f in lib/core.dll lib/new-plugin.dll readme.txt; do cmp "$t/v3/$f" "$t/a/PATCH0.TMP/$f" || fail "$f is not staged"; done
a=$t/a
printf '%s\t%s\n' "$a/lib/core.dll" "$a/BACKUP/lib/core.dll" "$a/PATCH0.TMP/lib/core.dll" "$a/lib/core.dll" \
  "$a/lib/new-plugin.dll" "$a/BACKUP/lib/new-plugin.dll" "$a/PATCH0.TMP/lib/new-plugin.dll" "$a/lib/new-plugin.dll" \
  "$a/readme.txt" "$a/BACKUP/readme.txt" "$a/PATCH0.TMP/readme.txt" "$a/readme.txt" \
  "$a/old-plugin.dll" "$a/BACKUP/old-plugin.dll" > "$t/expected-moves"
[ -f "$t/a.pending" ] || fail "no pending-moves file beside the target folder"
grep -v '^#' "$t/a.pending" | diff "$t/expected-moves" - || fail "pending moves differ"

# The holder ends, then the restart.
release
"$apply" --complete-pending "$t/a" > "$t/complete.log" || fail "--complete-pending failed"
[ "$(grep -c '^moved: ' "$t/complete.log")" = 6 ] || { cat "$t/complete.log"; fail "not every move was made"; }
grep -qx "not moved: $a/lib/new-plugin.dll -> $a/BACKUP/lib/new-plugin.dll (No such file or directory)" "$t/complete.log"
[ ! -e "$t/a.pending" ] || fail "the pending-moves file is still there"
diff -r --exclude=BACKUP --exclude=PATCH0.TMP "$t/v3" "$t/a" || fail "the folder is not the new version"
for f in app.exe lib/core.dll readme.txt old-plugin.dll; do cmp "$t/v1/$f" "$t/a/BACKUP/$f" || fail "backup of $f"; done
[ "$(cd "$t/a/PATCH0.TMP" && find . -type f)" = ./VELUMOR.JNL ] || fail "files left in the work folder"
"$apply" --complete-pending "$t/a" | grep -q '^no pending moves in ' || fail "a second completion found moves"
"$apply" "$t/patch.exe" "$t/a" > "$t/again.log" || fail "the next run failed"
[ "$(grep -c '(檔案早就已經更新了)' "$t/again.log")" = 3 ] || { cat "$t/again.log"; fail "not every file was found already new"; }

# --restart=yes, the file still held: every other move happens at once, core.dll stays old and
# its new version staged; the pending file goes beside the registry store.
cp -a "$t/v1" "$t/b"
printf 'REGEDIT4\n\n' > "$t/registry.reg"
hold "$t/b/lib/core.dll"
set +e; "$apply" --restart=yes --registry "$t/registry.reg" "$t/patch.exe" "$t/b" > "$t/b.log"; rc=$?; set -e
[ "$rc" = 7 ] || { cat "$t/b.log"; fail "--restart=yes gave $rc, not 7"; }
grep -q "^not moved: $t/b/lib/core.dll -> $t/b/BACKUP/lib/core.dll" "$t/b.log" || fail "the held file's move is not reported"
grep -q "^not moved: $t/b/PATCH0.TMP/lib/core.dll -> $t/b/lib/core.dll (File exists)" "$t/b.log" || fail "the staged file replaced the old one"
[ ! -e "$t/registry.reg.pending" ] || fail "the pending moves were left"
release
cmp "$t/v1/lib/core.dll" "$t/b/lib/core.dll" && cmp "$t/v3/lib/core.dll" "$t/b/PATCH0.TMP/lib/core.dll"
for f in app.exe readme.txt lib/new-plugin.dll; do cmp "$t/v3/$f" "$t/b/$f" || fail "$f is not new"; done
for f in app.exe readme.txt old-plugin.dll; do cmp "$t/v1/$f" "$t/b/BACKUP/$f" || fail "backup of $f"; done

# A pending-moves file that cannot be written (its folder is a file): the moves are not
# scheduled, so the run does not end with 10, nor carry anything out with --restart=yes: 254,
# the reason on standard error, the held file old and its new version still staged.
for answer in no yes; do
  c=$t/c-$answer
  cp -a "$t/v1" "$c"
  hold "$c/lib/core.dll"
  set +e; "$apply" --restart=$answer --pending "$stub/x.pending" "$t/patch.exe" "$c" > "$c.log" 2> "$c.err"; rc=$?; set -e
  release
  [ "$rc" = 254 ] || { cat "$c.log" "$c.err"; fail "--restart=$answer with an unwritable pending-moves file gave $rc"; }
  grep -q "could not be written ($stub/x.pending: Not a directory)" "$c.err" || { cat "$c.err"; fail "the reason is not reported"; }
  cmp "$t/v1/lib/core.dll" "$c/lib/core.dll" && cmp "$t/v3/lib/core.dll" "$c/PATCH0.TMP/lib/core.dll" || fail "core.dll was moved"
  cmp "$t/v3/app.exe" "$c/app.exe" || fail "app.exe is not new at once"
done

# A file in use, and a new file in a folder the old version lacks: the run makes the folder
# before it schedules the move into it, so the restart installs the file; where the folder is
# gone by the restart, the next run makes it and moves the file in. Either way every run after
# the restart succeeds (they failed with 8 for good).
mkdir -p "$t/n1/bin" "$t/n2/bin" "$t/n2/sub2"
printf 'old app\n' > "$t/n1/bin/app.exe"
printf 'new app\n' > "$t/n2/bin/app.exe"; printf 'extra\n' > "$t/n2/sub2/extra.dat"
"$make" --stub "$stub" --old "$t/n1" --new "$t/n2" -o "$t/new-folder.exe" > /dev/null
for gone in no yes; do
  d=$t/d-$gone
  cp -a "$t/n1" "$d"
  hold "$d/bin/app.exe"
  set +e; "$apply" --restart=no "$t/new-folder.exe" "$d" > "$d.log"; rc=$?; set -e
  release
  [ "$rc" = 10 ] || { cat "$d.log"; fail "new folder: a file in use gave $rc, not 10"; }
  cmp "$t/n2/sub2/extra.dat" "$d/PATCH0.TMP/sub2/extra.dat" || fail "extra.dat is not staged for the restart"
  [ -d "$d/sub2" ] || fail "sub2 is not made before the restart"
  [ "$gone" = no ] || rmdir "$d/sub2"
  "$apply" --complete-pending "$d" > "$d.complete" || fail "--complete-pending failed"
  if [ "$gone" = no ]; then
    grep -qx "moved: $d/PATCH0.TMP/sub2/extra.dat -> $d/sub2/extra.dat" "$d.complete" || { cat "$d.complete"; fail "extra.dat did not move in at the restart"; }
  fi
  for run in 1 2; do
    "$apply" "$t/new-folder.exe" "$d" > "$d.run$run" || { cat "$d.run$run"; fail "run $run after the restart failed (folder gone: $gone)"; }
  done
  diff -r --exclude=BACKUP "$t/n2" "$d" || fail "not the new version after the restart (folder gone: $gone)"
  cmp "$t/n1/bin/app.exe" "$d/BACKUP/bin/app.exe" || fail "the old app.exe is not in the backup folder"
done

set +e
"$apply" --complete-pending a b 2>/dev/null; [ $? = 2 ] || fail "two targets did not give 2"
printf 'not a move\n' > "$t/bad.pending"
"$apply" --complete-pending --pending "$t/bad.pending" 2>/dev/null; [ $? = 1 ] || fail "a bad file did not give 1"
set -e
[ "$(cat "$t/bad.pending")" = "not a move" ] || fail "a bad file was changed"
echo "pending moves through velumor-apply: ok"
