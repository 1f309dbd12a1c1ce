#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, checks what desktops read from it, and runs the
# installed application on the installed sample chart until a SIGTERM ends it.
#     check-install.sh CMAKE BUILD_DIR APP_ID DESKTOP_ID_HEADER
set -euo pipefail
cmake=$1 build=$2 id=$3 header=$4
prefix=$(mktemp -d)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
status=0
fail() { echo "FAIL: $*"; status=1; }

for f in applications/$id.desktop metainfo/$id.metainfo.xml \
         icons/hicolor/scalable/apps/$id.svg \
         icons/hicolor/48x48/apps/$id.png icons/hicolor/256x256/apps/$id.png; do
  [ -s "$share/$f" ] || fail "missing or empty: share/$f"
done
# Desktop files belong to the desktop, not to the application's resource folder.
if [ -d "$share/veriglow" ] && find "$share/veriglow" -name "$id.*" | grep -q .; then
  fail "desktop files copied into share/veriglow"
fi

if [ -f "$share/applications/$id.desktop" ]; then
  desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
  grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "desktop entry names another icon"
fi
if [ -f "$share/metainfo/$id.metainfo.xml" ]; then
  # Strict: an info-level note (such as a missing content rating) fails too; pedantic hints do not.
  appstreamcli validate --no-net --strict "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" \
    || fail "metainfo launches another desktop id"
fi

# A PNG's size is in its header (width and height at bytes 16..23), so a wrong rendering shows.
for size in 48 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue
  got=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$got" = "${size}x${size}" ] || fail "$png is $got, not ${size}x${size}"
done
# The application names its desktop file through this constant; it must be the installed one.
grep -q "kDesktopFileName = \"$id\";" "$header" || fail "$header does not name $id"

# ---- The installed application on the installed chart, headless, with folders of its own.
# Every wait polls against a generous cap (start to settled, then SIGTERM to exit: 90 s in all,
# inside the ctest entry's timeout): the verdict never depends on the machine's speed.
start_cap=60 quit_cap=30
app=$prefix/bin/veriglow
chart=$share/veriglow/samples/veriglow-chart.tif
home=$prefix/home
mkdir -p -m 0700 "$home" "$home/config" "$home/runtime" "$home/data" "$home/cache"
out=$home/stdout err=$home/stderr
prefs=$home/config/veriglow/Veriglow\ Preferences

now() { date +%s%N; }
# Polls COMMAND every 0.1 s until it succeeds; false once the application ended or the start's
# cap is over.
poll() {
  until "$@"; do
    running || return 1
    [ "$(now)" -lt "$start_end" ] || return 1
    sleep 0.1
  done
}
# Alive and not yet a zombie (a child that ended stays visible to kill -0 until it is waited for).
running() { local s; s=$(cat "/proc/$app_pid/stat" 2>/dev/null) || return 1; set -- ${s##*) }; [ "$1" != Z ]; }
# The main thread's state and the CPU ticks of every thread (fields after the command name).
ticks() { local s; s=$(cat "/proc/$app_pid/stat" 2>/dev/null) || return 1; set -- ${s##*) }; echo "$1 $(( ${12} + ${13} ))"; }
# Settled: asleep, with no tick spent, over five samples in a row (0.5 s): the queued open, the
# decode, the window and the background tiles are done, and the event loop waits (a process
# that a busy machine does not schedule is runnable, not asleep).
idle_count=0 last_ticks=
settled() {
  local t; t=$(ticks) || return 1
  if [ "${t%% *}" = S ] && [ "$t" = "$last_ticks" ]; then idle_count=$((idle_count + 1)); else idle_count=0; fi
  last_ticks=$t
  [ "$idle_count" -ge 5 ]
}
# A read of the chart shows in its access time where the file system keeps one: an access
# time older than the file's modification is renewed by the next read (relatime too).
probe=$home/atime-probe
echo probe >"$probe" && touch -a -d @1 "$probe" && cat "$probe" >/dev/null
atime_kept=0
[ "$(stat -c %X "$probe")" -gt 1 ] && atime_kept=1
touch -a -d @1 "$chart"
chart_read() { [ "$(stat -c %X "$chart")" -gt 1 ]; }

if [ ! -x "$app" ] || [ ! -f "$chart" ]; then
  fail "bin/veriglow or share/veriglow/samples/veriglow-chart.tif not installed"
else
  env QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY= XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
      XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" HOME="$home" \
      "$app" "$chart" >"$out" 2>"$err" &
  app_pid=$!
  start_end=$(( $(now) + start_cap * 1000000000 ))
  # The preference file is written from the resource folder's parameter table: the installed
  # binary found its resources.
  poll test -s "$prefs" || fail "no preference file in \$XDG_CONFIG_HOME/veriglow/ (resources not found?)"
  if [ $atime_kept = 1 ]; then
    poll chart_read || fail "the chart was never read"
  else
    echo "note: this file system keeps no access times; the chart's read is not checked" >&2
  fi
  poll settled || fail "the application did not settle within ${start_cap} s"
  if ! running; then
    wait "$app_pid" && code=0 || code=$?
    app_pid=
    fail "the application ended by itself (status $code) after opening the chart"
  else
    kill -TERM "$app_pid"
    end=$(( $(now) + quit_cap * 1000000000 ))
    while running && [ "$(now)" -lt "$end" ]; do sleep 0.1; done
    if running; then
      fail "the application did not end within ${quit_cap} s of SIGTERM"
    else
      wait "$app_pid" && code=0 || code=$?
      [ "$code" = 0 ] || fail "the application's exit status after SIGTERM is $code, not 0"
    fi
    app_pid=
  fi
  # Exceptions report on standard output, sanitizers on standard error.
  if grep -E "Sanitizer|runtime error:|Exception error" "$out" "$err" >&2; then
    fail "the application reported errors"
  fi
fi
exit $status
