#!/usr/bin/env bash
# The main job: builds velumor.exe, velumor-make and velumor-apply, makes a patch from three
# sample versions of a small application (generated here), and applies it to a copy of the
# oldest one. Prints where the result is and what changed. When Wine and an X server for tests
# (Xvfb, or xvfb-run) are there, the same patch is also run as the end user runs it, window
# and all, on another copy of the oldest version, in a throw-away Wine prefix; a screenshot of
# the finished window goes to build/demo/window.png.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$0")/.."
demo=build/demo

# ----- the patch under Wine, with its window

wine_tmp=
wine_locale=C.UTF-8
wine_app=
xvfb_pid=

wine_cleanup() {
  if [ -n "$wine_app" ] && kill -0 "$wine_app" 2>/dev/null; then
    kill "$wine_app" 2>/dev/null
    wait "$wine_app" 2>/dev/null
  fi
  # The wineserver goes before the X server, so no Wine process loses its display.
  if [ -n "$wine_tmp" ] && [ -d "$wine_tmp/pfx" ]; then
    WINEPREFIX="$wine_tmp/pfx" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$wine_tmp/pfx" wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -n "$wine_tmp" ] && rm -rf "$wine_tmp"
  wine_tmp= xvfb_pid=
  return 0
}

# drive ACTION ARGS...: one window driver action (arguments hex-encoded, as the driver reads
# them whatever the Unix locale); its output, carriage returns removed, is in $driven.
drive() {
  local args=() a
  for a in "$@"; do args+=("hex:$(printf '%s' "$a" | xxd -p | tr -d '\n')"); done
  timeout -k 5 90 env LC_ALL="$wine_locale" wine "$driver" "${args[@]}" </dev/null >"$wine_tmp/drive.raw" 2>/dev/null
  local rc=$?
  driven=$(tr -d '\r' <"$wine_tmp/drive.raw")
  return $rc
}

# Applies $demo/Patchname.exe with velumor.exe's own window to a copy of v1; needs DISPLAY.
# Returns 0 when the folder ends up equal to v3.
wine_apply() {
  local driver=build/win32/tests/wine/window_driver.exe
  [ -f "$driver" ] || { echo "the window driver is missing ($driver)" >&2; return 1; }
  wine_tmp=$(mktemp -d "${TMPDIR:-/tmp}/velumor-demo.XXXXXX")
  export WINEPREFIX="$wine_tmp/pfx" WINEARCH=win32 WINEDEBUG=-all
  # The program and the driver run under code page 950, the one the patch's texts are written
  # in; Wine needs no generated Unix locale for that (env: this shell would complain of one).
  wine_locale=zh_TW.UTF-8
  echo "    a new Wine prefix in $WINEPREFIX"
  # The system processes of the first Wine process inherit its output: never a pipe.
  timeout 120 wine wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot failed" >&2; return 1; }
  # No window manager on the X server: let Wine draw the frames (no 2 s wait at every
  # DestroyWindow), and no crash dialog that would wait for a click nobody makes.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  # Kept alive between the programs, and gone 30 s after the last one should we be killed.
  wineserver -p30 </dev/null >/dev/null 2>&1
  timeout 60 wine wineboot </dev/null >/dev/null 2>&1

  rm -rf "$demo/installed-wine"
  cp -a "$demo/v1" "$demo/installed-wine"
  local target
  target="Z:$(realpath "$demo/installed-wine" | sed 's|/|\\|g')"
  env LC_ALL="$wine_locale" wine "$demo/Patchname.exe" "$target" </dev/null >/dev/null 2>&1 &
  wine_app=$!
  echo "    velumor.exe started on $target"

  # The run is over when message 24, the success line, is logged and Exit is usable again.
  local finished=no
  if drive wait-window 20000 && drive wait-log "更新程式成功的更新完畢了" 60000 &&
    drive wait-idle 15000; then
    finished=yes
  fi
  drive log || true
  echo "    the window's log:"
  sed -n 's/^line /      | /p' <<<"$driven" | sed 's/\\\\/\\/g'
  # The whole screen, then the window's own rectangle out of it.
  local rect
  drive window && rect=$(sed -n 's/^rect //p' <<<"$driven") || rect=
  rm -f "$demo/window.png"
  if import -window root "$wine_tmp/screen.png" 2>/dev/null; then
    read -r x y w h <<<"$rect"
    if [ -n "$rect" ] && convert "$wine_tmp/screen.png" -crop "${w}x${h}+${x}+${y}" +repage \
      "$demo/window.png" 2>/dev/null; then
      echo "    screenshot of the window: $demo/window.png"
    else
      cp "$wine_tmp/screen.png" "$demo/window.png"
      echo "    screenshot of the screen: $demo/window.png"
    fi
  else
    echo "    no screenshot (import failed)"
  fi

  drive close || true
  local i app_rc=running
  for i in $(seq 200); do
    kill -0 "$wine_app" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$wine_app" 2>/dev/null; then
    wait "$wine_app" && app_rc=0 || app_rc=$?
    wine_app=
  fi
  echo "    window closed, velumor.exe exit code: $app_rc"
  wine_cleanup

  [ "$finished" == yes ] || echo "    the run did not reach its success line in time" >&2
  if [ "$finished" == yes ] && diff -r --exclude=BACKUP "$demo/v3" "$demo/installed-wine" >/dev/null; then
    echo "$demo/installed-wine now equals v3 byte for byte; in its BACKUP:"
    (cd "$demo/installed-wine/BACKUP" && find . -type f | sort | sed 's/^/  /')
    return 0
  fi
  echo "$demo/installed-wine differs from v3" >&2
  return 1
}

# Started again under xvfb-run when there is no Xvfb of our own to start.
if [ "${1:-}" == --wine-part ]; then
  trap wine_cleanup EXIT
  set +e
  wine_apply
  exit $?
fi
bash scripts/setup.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
make=build/native/maker/velumor-make
apply=build/native/src/shell/console/velumor-apply
stub=build/win32/src/shell/win32/velumor.exe
mkdir -p "$demo"
bash tests/unit/sample_versions.sh "$demo"

echo "=== making the patch: v1 and v2 to v3"
"$make" --stub "$stub" --old "$demo/v1" --old "$demo/v2" --new "$demo/v3" \
  --description samples/description.txt -o "$demo/Patchname.exe"
"$make" inspect "$demo/Patchname.exe" | sed -n '1,4p'

echo "=== applying it to a copy of v1 ($demo/installed)"
rm -rf "$demo/installed"
cp -a "$demo/v1" "$demo/installed"
set +e
"$apply" "$demo/Patchname.exe" "$demo/installed"
rc=$?
set -e
echo "=== result $rc"
if diff -r --exclude=BACKUP "$demo/v3" "$demo/installed" >/dev/null; then
  echo "$demo/installed now equals v3 byte for byte; the replaced and removed files are in $demo/installed/BACKUP:"
  (cd "$demo/installed/BACKUP" && find . -type f | sort | sed 's/^/  /')
else
  echo "$demo/installed differs from v3" >&2
  exit 1
fi

echo "=== applying it with its window under Wine to another copy of v1 ($demo/installed-wine)"
if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
  echo "    skipped: wine is not installed"
elif command -v Xvfb >/dev/null 2>&1; then
  trap wine_cleanup EXIT
  set +e
  wine_tmp=$(mktemp -d "${TMPDIR:-/tmp}/velumor-demo-x.XXXXXX")
  # The server picks a free display and tells us which.
  mkfifo "$wine_tmp/displayfd"
  timeout 600 Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$wine_tmp/displayfd" \
    </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  display=$(timeout 10 head -n 1 "$wine_tmp/displayfd")
  rm -rf "$wine_tmp"
  wine_tmp=
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
  wine_apply
  rc=$?
  wine_cleanup
  exit $rc
elif command -v xvfb-run >/dev/null 2>&1; then
  timeout 600 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$self" --wine-part
else
  echo "    skipped: neither Xvfb nor xvfb-run is installed"
fi
