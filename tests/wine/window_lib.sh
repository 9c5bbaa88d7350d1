# Helpers of the window tests, on top of lib.sh: the program under test runs in the
# background, the window driver (window_driver.cpp) reads and drives it. Environment from
# CTest, besides lib.sh's: VELUMOR_TEST_SCRIPT (writes patch scripts), WINDOW_DRIVER,
# COMMAND_RECORDER.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

APP=
APP_RC=
# The last log entry of a run that succeeded.
readonly SUCCEEDED="太好了! 更新程式成功的更新完畢了! ^_^"

# Wine, the maker and the window driver: what every test that drives the window needs.
require_window_driver() {
  require_wine
  require_maker
  [ -f "${WINDOW_DRIVER:-}" ] || die "window driver not found at '${WINDOW_DRIVER:-}'"
}

# The same, and make_test_script for the tests whose patches it writes.
require_window_tools() {
  require_window_driver
  [ -x "${VELUMOR_TEST_SCRIPT:-}" ] ||
    die "make_test_script not found at '${VELUMOR_TEST_SCRIPT:-}': build the native-asan tree first"
}

# bytes SEED SIZE: reproducible pseudo-random bytes.
bytes() {
  awk -v seed="$1" -v size="$2" 'BEGIN { srand(seed); for (i = 0; i < size; i++) printf "%c", int(rand() * 256) }' LC_ALL=C
}
# same A B: "same" when the two files hold the same bytes, else "differs".
same() { cmp -s "$1" "$2" && echo same || echo differs; }

# A Wine session with a display, working in $T/work.
window_session() {
  wine_session --display
  cd "$T/work" || die "cd"
}

# drive ACTION ARGS...: one driver action (every argument hex-encoded, see the driver). Sets
# DRIVE_RC and DRIVEN, the output without carriage returns.
drive() {
  local args=() a
  for a in "$@"; do args+=("hex:$(printf '%s' "$a" | xxd -p | tr -d '\n')"); done
  timeout -k 5 90 wine "$WINDOW_DRIVER" "${args[@]}" </dev/null >"$T/drive.raw" 2>/dev/null
  DRIVE_RC=$?
  DRIVEN=$(tr -d '\r' <"$T/drive.raw")
}

# driven_line KEY: the value of the line "KEY value" of the last action's output.
driven_line() { sed -n "s/^$1 //p" <<<"$DRIVEN" | head -n 1; }

# make_patch OUT SCRIPT-ARGS... [-- MAKER-ARGS...]: a patched velumor.exe in $T/work.
make_patch() {
  local out=$1
  shift
  local script_args=() maker_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do script_args+=("$1"); shift; done
  [ "${1:-}" == "--" ] && { shift; maker_args=("$@"); }
  "$VELUMOR_TEST_SCRIPT" "$T/work/$out.script" "${script_args[@]}" || die "make_test_script"
  "$VELUMOR_MAKE" container --stub "$VELUMOR_EXE" --body "$T/work/$out.script" "${maker_args[@]}" \
    -o "$T/work/$out" >"$T/make.log" 2>&1 || { cat "$T/make.log"; die "velumor-make $out"; }
}

# make_version_pair COUNT: files f1.dll to fCOUNT.dll in v1 and, each with a changed middle,
# in v2, and patch.exe from v1 to v2 made by velumor-make, all in the current folder.
make_version_pair() {
  local n
  mkdir v1 v2
  for n in $(seq 1 "$1"); do
    bytes "$n" $((3000 + 500 * n)) >"v1/f$n.dll"
    { head -c 1000 "v1/f$n.dll"; printf 'version two of file %s' "$n"; tail -c +1200 "v1/f$n.dll"; } >"v2/f$n.dll"
  done
  "$VELUMOR_MAKE" --stub "$VELUMOR_EXE" --old v1 --new v2 -o patch.exe >"$T/make.log" 2>&1 ||
    { cat "$T/make.log"; die "velumor-make"; }
}

# start_app EXE ARGS...: starts the program in the background (in the current folder); its
# pid is APP, and it is stopped at the end of the session if still running.
start_app() {
  wine "$@" </dev/null >"$T/app.log" 2>&1 &
  APP=$!
  HOLDER_PIDS+=("$APP")
}

# wait_app SECONDS: waits for the program to end; APP_RC is its exit code, or "running" when it
# had not ended in time (it is then stopped).
wait_app() {
  local i
  for i in $(seq $(($1 * 10))); do
    kill -0 "$APP" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$APP" 2>/dev/null; then
    APP_RC=running
    stop_holder "$APP"
    return
  fi
  wait "$APP"
  APP_RC=$?
  local keep=() pid
  for pid in "${HOLDER_PIDS[@]}"; do [ "$pid" != "$APP" ] && keep+=("$pid"); done
  HOLDER_PIDS=("${keep[@]}")
}

# The texts of the log as the driver prints them.
log_lines() {
  drive log
  sed -n 's/^line //p' <<<"$DRIVEN"
}

# control_field CLASS INDEX FIELD: a field (class, style, rect, visible, enabled, text, ...) of
# the INDEX-th control (from 0) of that class in the last "controls" output.
control_field() {
  awk -v cls="$1" -v n="$2" -v f="$3" '
    $1 == cls && seen++ == n {
      if (f == "class") { print $1; exit }
      for (i = 2; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[1] == f) {
          v = substr($i, length(f) + 2)
          if (f == "text") for (j = i + 1; j <= NF; j++) v = v " " $j
          print v; exit
        }
      }
    }' <<<"$CONTROLS"
}

read_controls() {
  drive controls
  CONTROLS=$DRIVEN
}

# screenshot NAME: the whole screen to $VELUMOR_SCREENSHOTS/NAME.png when that folder is set.
screenshot() {
  [ -n "${VELUMOR_SCREENSHOTS:-}" ] || return 0
  mkdir -p "$VELUMOR_SCREENSHOTS"
  import -window root "$VELUMOR_SCREENSHOTS/$1.png" 2>/dev/null
}
