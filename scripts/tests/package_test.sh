#!/usr/bin/env bash
# The Debian package as a user installs it: made by CPack from the build,
# with dependencies read off the program by dpkg-shlibdeps, unpacked into a
# throwaway root, its launcher and metainfo validated, and the installed
# program started on the test display until its main window shows.
#   package_test.sh <build folder> [skip-run]
set -euo pipefail
build=$(cd "$1" && pwd)
skip_run=${2:-}
work=$(mktemp -d /tmp/tessarin-package-test.XXXXXX)
app_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill -TERM "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; [ -f "$work/app.log" ] && tail -50 "$work/app.log" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/tessarin_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$work/cpack.log" >&2; fail "no package made"; }

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libavcodec libsecret-1-0 libpulse0; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

root="$work/root"
dpkg -x "$deb" "$root"
id=org.tessarin.Tessarin
for f in usr/bin/tessarin usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/48x48/apps/$id.png \
         usr/share/icons/hicolor/256x256/apps/$id.png; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "the launcher does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
grep -q '^Categories=AudioVideo;Video;$' "$root/usr/share/applications/$id.desktop" || fail "launcher categories"
grep -q "^Icon=$id$" "$root/usr/share/applications/$id.desktop" || fail "launcher icon"

version=$("$root/usr/bin/tessarin" --version)
[[ "$version" =~ ^Tessarin\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "installed --version printed: $version"

if [ "$skip_run" = skip-run ]; then echo "package test: passed (not started in this build)"; exit 0; fi
[ -n "${DISPLAY:-}" ] || fail "no display (run inside scripts/with-services.sh)"
home="$work/home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
chmod 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_RUNTIME_DIR="$home/run" TESSARIN_LAN_SEARCH_PROBE=127.0.0.1:9 TESSARIN_LAN_SEARCH_BIND=127.0.0.1:0 \
  "$root/usr/bin/tessarin" >"$work/app.log" 2>&1 </dev/null &
app_pid=$!
shown=""
for _ in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || fail "the installed program ended at start"
  # Its own window: other tests' programs may share the display.
  if xdotool search --pid "$app_pid" --name '^Tessarin - ' >/dev/null 2>&1; then shown=1; break; fi
  sleep 0.1
done
[ -n "$shown" ] || fail "the installed program showed no main window"
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
# 143: ended by the SIGTERM sent above.
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "the installed program ended with $status"
if grep -Eq 'AddressSanitizer|LeakSanitizer|runtime error:' "$work/app.log"; then fail "sanitizer report"; fi
echo "package test: passed"
