#!/usr/bin/env bash
# A second run in the same process after the restart was declined. Three patched files, the
# second held open by another program (read access, read sharing only) so that it cannot be
# moved aside: run 1 replaces f1, schedules f2 and f3 for the restart and is answered No.
# Apply is pressed again with the holder still there and every box of run 2 is answered No.
# Run 2 may ask again or complete what it can, but it must leave the staged files that the
# delayed moves name as they were, and change no installed file but one it fully replaces.
# After the holder's end and a simulated restart every file is the new version, the backup
# folder holds every old one, and nothing else is left but work folders emptied by the moves.
source "$(dirname "$0")/window_lib.sh"
require_window_driver
require_file FILE_HOLDER "file holder"
window_session
export LC_ALL=zh_TW.UTF-8

readonly SESSION_KEY='HKLM\System\CurrentControlSet\Control\Session Manager'
readonly RESTART_CAPTION="更新程式可能需要重新開機才能夠生效喔"

# The delayed moves, one "source|destination" a line, \??\ dropped.
pending_moves() {
  timeout 30 wine reg query "$SESSION_KEY" /v PendingFileRenameOperations </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p' |
    sed 's/\\0/\n/g' | sed 's/^\\??\\//' | paste -d '|' - -
}
# The path of a Z: path relative to $T/work, as written; and the file it names, found as
# Windows finds names (case folded).
relative_of() {
  local p=${1#[Zz]:}
  realpath -m --relative-to="$T/work" "${p//\\//}"
}
unix_of() { find target -ipath "$(relative_of "$1")" -print -quit; }
is_staged() { [[ "${1^^}" == *'\PATCH'*'.TMP\'* ]]; }
# old, new or missing, with the backup's state: what a target holds now.
state_of() {
  local f=$1
  if [ ! -e "target/$f" ]; then echo missing
  elif cmp -s "v2/$f" "target/$f"; then echo "new, backup $(same "v1/$f" "target/BACKUP/$f")"
  elif cmp -s "v1/$f" "target/$f"; then echo old
  else echo neither
  fi
}

make_version_pair 3
cp -a v1 target
cp "$FILE_HOLDER" file_holder.exe
start_holder "$T/hold.log" "$T/work/file_holder.exe" hold r r "$(winpath target/f2.dll)"
holder=$HOLDER

# ----- run 1: the restart question, answered No
start_app "$T/work/patch.exe" "$(winpath target)"
drive wait-window 15000
check "window shown" "$DRIVE_RC" 0
drive box 60000
check "run 1: restart question" "$(driven_line caption)" "$RESTART_CAPTION"
drive answer 7 5000
check "run 1: answered No" "$DRIVE_RC" 0
drive wait-idle 15000
read_controls
check "run 1: Apply visible and enabled" \
  "$(control_field Button 1 visible) $(control_field Button 1 enabled)" "1 1"
check "run 1: f1 replaced" "$(state_of f1.dll)" "new, backup same"
for f in f2.dll f3.dll; do check "run 1: $f still old" "$(state_of $f)" old; done

# The staged files the delayed moves name, as run 1 left them.
moves=$(pending_moves)
mkdir staged-after-run-1
staged=()
while IFS='|' read -r source _; do
  is_staged "$source" || continue
  path=$(unix_of "$source")
  check "run 1: the staged $source exists" "$([ -f "$path" ] && echo yes)" yes
  [ -f "$path" ] || continue
  staged+=("$path")
  cp "$path" "staged-after-run-1/${#staged[@]}"
done <<<"$moves"
check "run 1: f2 and f3 staged for the restart" "${#staged[@]}" 2
mkdir installed-after-run-1
cp target/f*.dll installed-after-run-1/

# ----- run 2: Apply again, the holder still there, every box answered No
drive click-answering apply 7 60000
check "run 2: Apply handled" "$DRIVE_RC" 0
echo "run 2: $(driven_line boxes) box(es): $(sed -n 's/^box //p' <<<"$DRIVEN" | paste -sd ',')"
drive wait-idle 15000
check "run 2: the window idle again" "$DRIVE_RC" 0
echo "run 2 logged:"
log_lines | sed 's/^/  | /'

i=0
for path in "${staged[@]}"; do
  i=$((i + 1))
  check "run 2: the staged $path kept as it was" \
    "$([ -f "$path" ] && same "staged-after-run-1/$i" "$path" || echo deleted)" same
done
for f in f1.dll f2.dll f3.dll; do
  state=$(state_of $f)
  if cmp -s "installed-after-run-1/$f" "target/$f"; then state="unchanged or replaced"
  elif [ "$state" == "new, backup same" ]; then state="unchanged or replaced"
  fi
  check "run 2: $f unchanged or fully replaced" "$state" "unchanged or replaced"
done

drive close
wait_app 20
check "exit code" "$APP_RC" 0
check "no working file left" "$(temp_working_files)" ""

# ----- the restart: the holder ends, then the system carries out the delayed moves. Only
# work folders that the moves empty may stay behind.
stop_holder "$holder"
moved_from=$(pending_moves | cut -d '|' -f 1 | while read -r source; do
  is_staged "$source" && dirname "$(relative_of "$source")"
done | tr '[:lower:]' '[:upper:]' | sort -u)
timeout 60 wine wineboot -r </dev/null >/dev/null 2>&1
for f in f1.dll f2.dll f3.dll; do
  check "after the restart: $f" "$(state_of $f)" "new, backup same"
done
# The emptied work folder keeps its journal, which the next run removes with the folder.
check "after the restart: no other file" \
  "$(find target -type f ! -path 'target/PATCH*.TMP/VELUMOR.JNL' -printf '%P\n' | sort | paste -sd ' ')" \
  "BACKUP/f1.dll BACKUP/f2.dll BACKUP/f3.dll BACKUP/VELUMOR.U00 f1.dll f2.dll f3.dll"
leftover=$(find target -mindepth 1 -type d ! -path target/BACKUP | tr '[:lower:]' '[:upper:]' | sort)
check "after the restart: no folder but work folders the moves emptied" \
  "$(comm -23 <(printf '%s\n' "$leftover" | sed '/^$/d') <(printf '%s\n' "$moved_from" | sed '/^$/d'))" ""
finish
