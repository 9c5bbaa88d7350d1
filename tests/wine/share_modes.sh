#!/usr/bin/env bash
# Share modes between processes of one prefix: what the open patch program file and the
# platform layer's open modes let another process do while they are held.
source "$(dirname "$0")/lib.sh"
require_wine
require_maker
wine_session
cd "$T/work" || die "cd"

printf 'patch script bytes' >body.bin
"$VELUMOR_MAKE" container --stub "$CONTAINER_PROBE" --body body.bin --store -o patched.exe \
  >/dev/null || die "velumor-make"
cp "$CONTAINER_PROBE" holder.exe
cp "$PLATFORM_PROBE" other.exe
patched=$(winpath patched.exe)

# expect_rows LABEL ROW...: each row "ARGS OF other.exe|expected output".
expect_rows() {
  local label=$1 row args want
  shift
  for row in "$@"; do
    IFS='|' read -r args want <<<"$row"
    # shellcheck disable=SC2086
    wine_run "$T/work/other.exe" $args
    check "$label: $args" "$OUT" "$want"
  done
}

# 1. The container reader holds a patch file that is not running: others may read it, but
# not write, delete or rename it; its working file is shared with nobody.
start_holder "$T/hold-patch.log" "$T/work/holder.exe" --hold "$patched"
hp=$HOLDER
check "holder opened the container" "$(head -n 1 "$T/hold-patch.log" | tr -d '\r')" "result 0"
working=$(temp_working_files)
check "one working file while held" "$(wc -l <<<"$working")" 1
check "working file holds the body" "$(hex_of_file "$(prefix_temp_folder)/$working")" \
  "$(hex_of_file body.bin)"
working_win="C:\\users\\$(basename "$(dirname "$(prefix_temp_folder)")")\\Temp\\$working"
expect_rows "patch held" \
  "raw-open $patched w rw|error 32" \
  "raw-open $patched rw rwd|error 32" \
  "raw-open $patched r rw|error 0" \
  "raw-open $patched r r|error 0" \
  "raw-open $patched r 0|error 32" \
  "try open-read $patched|ok" \
  "try open-readwrite $patched|failed error 32" \
  "try force-delete $patched|failed error 32" \
  "try move $patched $(winpath moved.exe)|failed error 32" \
  "raw-open $working_win r rwd|error 32"
stop_holder "$hp"
check "working file gone with its holder" "$(temp_working_files)" ""
expect_rows "patch released" "try open-readwrite $patched|ok"

# 2. The probe holds its own running program file, as velumor.exe does.
start_holder "$T/hold-self.log" "$T/work/patched.exe" --hold
hp=$HOLDER
check "running program opened its own container" \
  "$(head -n 1 "$T/hold-self.log" | tr -d '\r')" "result 0"
expect_rows "own file held" \
  "raw-open $patched w rw|error 32" \
  "raw-open $patched r r|error 0"
stop_holder "$hp"

# 3. The platform layer's open modes, held by one process and tried by another.
printf 'content' >held.bin
held=$(winpath held.bin)
created=$(winpath created.bin)
# Rows for other.exe while a holder keeps the file open with OpenFileRead (read),
# OpenFileReadWrite (readwrite) or CreateNewFile (new).
rows_read=(
  "try open-read $held|ok"
  "try open-readwrite $held|failed error 32"
  "try force-delete $held|failed error 32"
)
rows_readwrite=(
  "try open-read $held|failed error 32"
  "raw-open $held r rw|error 0"
  "try open-readwrite $held|failed error 32"
  "try force-delete $held|failed error 32"
)
rows_new=(
  "try open-read $created|failed error 32"
  "raw-open $created r rwd|error 32"
  "try create-new $created|failed error 80"
  "try force-delete $created|failed error 32"
)
for kind in read readwrite new; do
  path=$held
  [ "$kind" == new ] && path=$created
  start_holder "$T/hold-$kind.log" "$T/work/other.exe" hold "$kind" "$path"
  hp=$HOLDER
  declare -n rows="rows_$kind"
  expect_rows "held $kind" "${rows[@]}"
  unset -n rows
  stop_holder "$hp"
done
check "held file untouched" "$(cat held.bin)" "content"
finish
