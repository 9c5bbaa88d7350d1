# Shared helpers of the Wine tests; source it from a test script.
#
# Every test runs in its own temporary folder $T with its own copy of the template prefix
# (made once per ctest run by make_template.sh), its own persistent wineserver and, when it
# asks for one, its own Xvfb. Everything a test started is stopped when it exits, however it
# exits. Environment from CTest:
#   VELUMOR_WINE_TEMPLATE  the template prefix
#   VELUMOR_MAKE           the native patch maker
#   VELUMOR_EXE, CONTAINER_PROBE, PLATFORM_PROBE   the Win32 programs under test

set -u -o pipefail

SKIP_CODE=77
FAILURES=0
HOLDER_PIDS=()
XVFB_PID=
T=

# A test skips when the machine lacks what it needs, but not in CI: there the setup script
# installs everything, and a missing tool must fail the run rather than pass it unseen.
skip() {
  if [ -n "${CI:-}" ] && [ "${CI:-}" != false ]; then
    echo "FAIL: $* (CI is set, so a missing tool is an error: scripts/setup.sh installs it)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit "$SKIP_CODE"
}
die() { echo "ERROR: $*" >&2; exit 1; }

require_wine() {
  command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 ||
    skip "wine is not installed (needs wine and wine32:i386)"
}

require_maker() {
  [ -x "${VELUMOR_MAKE:-}" ] ||
    die "patch maker not found at '${VELUMOR_MAKE:-}':" \
      "build the native-asan tree first or set -DVELUMOR_MAKE"
}

# require_file VAR WHAT: stops the test unless the file named by the variable VAR (set by CTest)
# exists; WHAT names it in the message.
require_file() { [ -f "${!1:-}" ] || die "$2 not found at '${!1:-}'"; }

# check NAME GOT WANT: one named comparison; a mismatch is reported and counted, the
# script goes on so that one run shows every mismatch.
check() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "     got:  $2"
    echo "     want: $3"
    FAILURES=$((FAILURES + 1))
  fi
}

finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# Windows path of a Unix path, without starting a Wine process: Z: maps the Unix root.
winpath() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

hex_of_file() { xxd -p "$1" | tr -d '\n'; }

# Starts a private X server on a free display (the server picks it, so parallel tests never
# race for a number) and exports DISPLAY.
start_display() {
  command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed"
  local fifo="$T/displayfd"
  mkfifo "$fifo"
  # Bounded, like the wineserver, in case this script is killed before its clean-up.
  timeout 600 Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo" \
    </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  local number
  number=$(timeout 10 head -n 1 "$fifo") || die "Xvfb did not start"
  export DISPLAY=":$number"
}

session_end() {
  local pid
  for pid in "${HOLDER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  # The wineserver goes before the X server, so no Wine process loses its display.
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  [ -n "$T" ] && rm -rf "$T"
}

# wine_session [--display]: the start of every Wine test.
wine_session() {
  require_wine
  [ -f "${VELUMOR_WINE_TEMPLATE:-}/system.reg" ] ||
    die "template prefix missing at '${VELUMOR_WINE_TEMPLATE:-}' (made by the wine.prefix test)"
  T=$(mktemp -d "${TMPDIR:-/tmp}/velumor-wine.XXXXXX") || die "mktemp"
  trap session_end EXIT
  trap 'exit 130' INT TERM
  unset DISPLAY
  [ "${1:-}" == "--display" ] && start_display
  cp -a "$VELUMOR_WINE_TEMPLATE" "$T/pfx" || die "copying the template prefix"
  export WINEPREFIX="$T/pfx" WINEARCH=win32 WINEDEBUG=-all
  # A lingering server keeps every later start warm, and still ends by itself 30 s after
  # the last Wine process should this script be killed before its clean-up. The system
  # processes that the first Wine process starts inherit its stderr, so the server and that
  # process write to /dev/null, never to a pipe that someone reads (CTest reads ours).
  wineserver -p30 </dev/null >/dev/null 2>&1
  timeout 60 wine wineboot </dev/null >/dev/null 2>&1 || die "wineboot in the test prefix"
  mkdir -p "$T/work"
}

# compile_zh_tw_locale: zh_TW.UTF-8 compiled into $T/locale and made the locale of every later
# Wine process. Wine turns file names and arguments into Unix ones through the Unix locale's
# character set and takes the ANSI code page (950) from its name, so Big5 names need it; the
# test compiles it for itself. Other locales may be put into $T/locale afterwards.
compile_zh_tw_locale() {
  mkdir -p "$T/locale"
  localedef -i zh_TW -f UTF-8 "$T/locale/zh_TW.UTF-8" >/dev/null 2>&1 ||
    die "localedef cannot make zh_TW.UTF-8 (the locales package, see scripts/setup.sh)"
  export LOCPATH=$T/locale
  export LC_ALL=zh_TW.UTF-8
}

# wine_run EXE ARGS...: runs a Win32 program to its end (60 s at most) in the current folder.
# Sets RC; its stdout, carriage returns removed, is in $T/out and $OUT, its stderr in $T/err.
wine_run() {
  timeout -k 5 60 wine "$@" </dev/null >"$T/out.raw" 2>"$T/err"
  RC=$?
  tr -d '\r' <"$T/out.raw" >"$T/out"
  OUT=$(cat "$T/out")
}

# start_holder LOG EXE ARGS...: starts a Win32 program in the background that prints
# "ready" once it holds what it should; waits for that line (10 s at most). Sets HOLDER to
# its pid: wine is started directly, so the pid is the Windows process itself.
start_holder() {
  local log=$1
  shift
  wine "$@" </dev/null >"$log" 2>&1 &
  HOLDER=$!
  HOLDER_PIDS+=("$HOLDER")
  local i
  for i in $(seq 100); do
    grep -q ready "$log" && return 0
    kill -0 "$HOLDER" 2>/dev/null || break
    sleep 0.1
  done
  echo "holder did not get ready:" >&2
  cat "$log" >&2
  die "start_holder $*"
}

stop_holder() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  local keep=() pid
  for pid in "${HOLDER_PIDS[@]}"; do [ "$pid" != "$1" ] && keep+=("$pid"); done
  HOLDER_PIDS=("${keep[@]}")
}

# The prefix's temporary folder (GetTempPathA), as a Unix path.
prefix_temp_folder() {
  local user
  for user in "$WINEPREFIX"/drive_c/users/*; do
    [ "$(basename "$user")" != Public ] && [ -d "$user/Temp" ] && { echo "$user/Temp"; return; }
  done
  echo "$WINEPREFIX/drive_c/users/$(id -un)/Temp"
}

# Names of the working files (kzq*.TMP) in the prefix's temporary folder, one a line.
temp_working_files() {
  local folder
  folder=$(prefix_temp_folder)
  [ -d "$folder" ] || return 0
  find "$folder" -maxdepth 1 -iname 'kzq*.tmp' -printf '%f\n' | sort
}

# make_signing_key FOLDER: a self-signed code-signing certificate FOLDER/cert.pem and its key
# FOLDER/key.pem, encrypted with the password in FOLDER/key.pass; made for the test run.
make_signing_key() {
  command -v openssl >/dev/null 2>&1 || skip "openssl is not installed"
  printf 'test-%s\n' "$RANDOM$RANDOM" >"$1/key.pass"
  openssl req -x509 -newkey rsa:2048 -keyout "$1/key.pem" -passout "file:$1/key.pass" \
    -out "$1/cert.pem" -days 2 -subj "/CN=Velumor Test Signer" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    >/dev/null 2>&1 || die "openssl cannot make a test certificate"
}

# unalign PATCH K OUT: PATCH with K bytes put between its stub and its container's header
# (found through the trailer's distance), so that OUT's size is no longer what the maker made.
unalign() {
  local size distance
  size=$(stat -c %s "$1")
  distance=$(od -An -tu4 -j $((size - 8)) -N4 "$1" | tr -d ' ')
  { head -c $((size - distance)) "$1"; head -c "$2" /dev/zero | tr '\0' 'x'; tail -c "$distance" "$1"; } >"$3"
}
