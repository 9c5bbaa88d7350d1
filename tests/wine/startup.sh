#!/usr/bin/env bash
# velumor.exe's exit codes at start-up: 255 when its patch container cannot be opened,
# 0 when it can (the working file is then gone after the program ends).
source "$(dirname "$0")/lib.sh"
require_wine
require_maker
wine_session --display
cd "$T/work" || die "cd"

printf 'script bytes' >body.bin
printf '說明 text' >description.txt
cp "$VELUMOR_EXE" bare.exe
"$VELUMOR_MAKE" container --stub "$VELUMOR_EXE" --body body.bin --store -o stored.exe ||
  die "velumor-make"
"$VELUMOR_MAKE" container --stub "$VELUMOR_EXE" --body body.bin --description description.txt \
  -o deflated.exe || die "velumor-make"

# exe | exit code
for row in "bare.exe|255" "stored.exe|0" "deflated.exe|0"; do
  IFS='|' read -r exe code <<<"$row"
  wine_run "$T/work/$exe"
  check "$exe: exit code" "$RC" "$code"
done
check "no working file left" "$(temp_working_files)" ""
finish
