#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what desktops read from it.
#     check-install.sh CMAKE BUILD_DIR APP_ID DESKTOP_ID_HEADER
set -euo pipefail
cmake=$1 build=$2 id=$3 header=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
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
exit $status
