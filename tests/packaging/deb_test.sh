#!/usr/bin/env bash
# Makes the .deb from this build, unpacks it into a temporary root with
# dpkg -x (nothing is installed on the machine), and uses Quarnel from there
# as an installed copy: its fields, its links, the desktop entry and icons,
# the window's start without a display, `quarnel-cli --version`, and sample
# jobs on both roads. Usage: deb_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not make the package"
fi
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

# Fields: the name and version, and the Debian packages it needs. Shared
# libraries come from dpkg-shlibdeps; what is loaded or run at run time is
# named by hand.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quarnel ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
depends=$(field Depends)
names() { # the package names in a relation field, one a line
  tr ',|' '\n\n' | sed 's/(.*//; s/^ *//; s/ *$//' | grep -v '^$'
}
for needed in libc6 libstdc++6 libqt6widgets6 libqt6gui6 p7zip-full fonts-noto-cjk; do
  names <<<"$depends" | grep -qx "$needed" || fail "Depends names no $needed: $depends"
done
# The default road needs no Java: a Java runtime is recommended, not required.
! names <<<"$depends" | grep -q 'jre\|java' || fail "Depends requires Java: $depends"
recommends=$(field Recommends)
for wanted in default-jre-headless qt6-translations-l10n; do
  names <<<"$recommends" | grep -qx "$wanted" || fail "Recommends names no $wanted: $recommends"
done

root=$work/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
helpers=$root/usr/libexec/quarnel
for program in quarnel quarnel-cli; do
  [ -x "$helpers/$program" ] || fail "$program is not in /usr/libexec/quarnel"
  # A relative link, so the unpacked root works wherever it lies.
  [ "$(readlink "$bin/$program")" = "../libexec/quarnel/$program" ] ||
    fail "/usr/bin/$program links to $(readlink "$bin/$program")"
  # Installed programs must not look for libraries in the build tree.
  if readelf -d "$helpers/$program" | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
    fail "$program keeps the build tree in its library path"
  fi
done
[ -f "$helpers/kxabe.jar" ] || fail "kxabe.jar is not beside the programs"

desktop=$root/usr/share/applications/quarnel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
grep -qx 'Exec=quarnel' "$desktop" || fail "the entry does not start quarnel"
icons=$root/usr/share/icons/hicolor
[ -s "$icons/scalable/apps/quarnel.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/quarnel.png
  [ -s "$png" ] || fail "no ${size}x$size icon"
  # The PNG's own width and height (IHDR) match its folder.
  got=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$got" = "${size}x$size" ] || fail "the ${size}x$size icon is $got"
done

# The window, started without a display, says so in one line and ends with
# its no-display status: the installed program and its libraries load.
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/quarnel" 2>&1) || status=$?
[ "$status" -eq 3 ] || fail "quarnel without a display ended with $status: $said"
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] || fail "quarnel said more than one line: $said"

said=$("$bin/quarnel-cli" --version)
[ "$said" = "quarnel-cli $version" ] || fail "--version said: $said"

# Sample jobs from the unpacked copy, through the system's 7-Zip library: the
# Xiaomi backup on the default road and on the Java road (which runs the
# installed kxabe.jar, found beside the program through the link), and an
# OPPO tar.
python3 "$source/tools/samples/quarnel_samples.py" "$work/samples" >/dev/null
run_job() {
  local name=$1 backup=$2 expect=$3 out
  shift 3
  out=$work/out-$name
  mkdir -p "$out"
  if ! "$bin/quarnel-cli" "$@" --out "$out" "$backup" >"$work/job.log" 2>&1; then
    cat "$work/job.log" >&2
    fail "the $name sample job failed"
  fi
  [ -n "$(find "$out" -path "*$expect" -type f -size +0)" ] ||
    fail "the $name job wrote no $expect: $(cd "$out" && find . -type f)"
}
wx_bak="$work/samples/xiaomi/微信(com.tencent.mm).bak"
run_job xiaomi "$wx_bak" "微信备份/*EnMicroMsg.db" --brand mi
run_job xiaomi-java "$wx_bak" "微信备份/*EnMicroMsg.db" --brand mi --converter java
run_job oppo "$work/samples/oppo/com.tencent.mobileqq.tar" "QQ备份/databases/*.db" --brand oppo
echo "The package installs and runs from a temporary root."
