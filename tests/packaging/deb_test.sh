#!/usr/bin/env bash
# Makes the .deb from this build and checks it with lintian, unpacks it into
# a temporary root with dpkg -x (nothing is installed on the machine), and
# uses Quarnel from there as an installed copy: its fields, its links, the
# desktop entry and icons, the documents (changelog, manual pages and bash
# completion true to `quarnel-cli --help`), the debug symbols kept apart,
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
ddebs=("$work"/cpack/*.ddeb)
[ ${#ddebs[@]} -eq 1 ] && [ -f "${ddebs[0]}" ] || fail "cpack made no single debug-symbol package: ${ddebs[*]}"
ddeb=${ddebs[0]}

# lintian: no error or warning, unless the package overrides it, and then
# with a reason (a comment line above each override).
if ! lintian --fail-on error,warning "$deb" "$ddeb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian finds errors or warnings"
fi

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
overrides=$root/usr/share/lintian/overrides/quarnel
if [ -f "$overrides" ]; then
  awk '/^#/ { why = 1; next } /^[^[:space:]]/ && !why { bad = 1; print "no reason: " $0 } { why = 0 }
       END { exit bad }' "$overrides" >&2 || fail "a lintian override gives no reason"
fi

# The programs are stripped; their debug symbols lie in the debug-symbol
# package under their build ids.
dpkg -x "$ddeb" "$work/dbgsym"
for program in quarnel quarnel-cli; do
  id=$(readelf -n "$helpers/$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  [ -n "$id" ] || fail "$program has no build id"
  debug=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] || fail "no debug symbols for $program (build id $id)"
  readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info' || fail "the debug file of $program holds no .debug_info"
  ! readelf -S "$helpers/$program" | grep -q '\.debug_info' || fail "$program is not stripped"
done

# The changelog's first entry is this version.
doc=$root/usr/share/doc/quarnel
got=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$got" = "$version" ] || fail "the changelog's first entry is $got, not $version"

# The manual page and the completion name exactly the options that --help
# names, and the page the same exit statuses. Option names and status
# numbers are the same in every language of the help.
help=$("$bin/quarnel-cli" --help)
long_options() { grep -o -- '--[a-z][a-z-]*' | sed 's/-$//' | sort -u; }
statuses() { sed -n "$1" | sort -un; }
page=$(zcat "$root/usr/share/man/man1/quarnel-cli.1.gz")
completion=$root/usr/share/bash-completion/completions/quarnel-cli
want=$(long_options <<<"$help")
[ -n "$want" ] || fail "--help names no option: $help"
for what in "manual page" completion; do
  if [ "$what" = completion ]; then got=$(long_options <"$completion"); else got=$(sed 's/\\-/-/g' <<<"$page" | long_options); fi
  [ "$got" = "$want" ] || fail "the $what's options differ from --help's: $(diff <(echo "$want") <(echo "$got") | grep '^[<>]' | tr '\n' ' ')"
done
# --help: the numbers that begin the lines after its last heading; the page:
# the .B lines of its EXIT STATUS section.
want=$(awk '/^[^ ].*:$/ { n = 0; split("", s) } /^  [0-9]+ / { s[++n] = $1 } END { for (i = 1; i <= n; i++) print s[i] }' <<<"$help" | sort -un)
got=$(awk '/^\.SH/ { on = ($0 ~ /EXIT STATUS/) } on && /^\.B [0-9]+$/ { print $2 }' <<<"$page" | sort -un)
[ -n "$want" ] && [ "$got" = "$want" ] || fail "the manual page's exit statuses ($(echo $got)) are not --help's ($(echo $want))"
for man in quarnel quarnel-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$man.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $man.1: $warnings"
done

# The completion, as bash runs it: options, their values, and the backups
# that fit the brand given.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  mkdir -p "$work/files/folder"
  touch "$work/files/"{a.bak,b.ab,c.tar,d.txt}
  complete_line() { # the words typed, the last one being completed
    (cd "$work/files" && bash -c '
      . /usr/share/bash-completion/bash_completion
      . "$1"
      shift
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="$*"
      COMP_POINT=${#COMP_LINE}
      _quarnel_cli quarnel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
    ' complete "$completion" "$@")
  }
  # The words before, the word being completed, and what it completes to.
  while IFS='|' read -r before current expect; do
    read -ra words <<<"$before"
    got=$(complete_line "${words[@]}" "$current")
    [ "$got" = "$expect" ] || fail "completing \"$before $current\" gives \"$got\", not \"$expect\""
  done <<'EOF_CASES'
quarnel-cli|--conv|--converter
quarnel-cli --brand||mi oppo
quarnel-cli -b oppo --lang||en zh
quarnel-cli --converter||java stream
quarnel-cli||a.bak b.ab folder
quarnel-cli -b oppo||c.tar folder
quarnel-cli --out||folder
quarnel-cli -qb||mi oppo
quarnel-cli -lqo||folder
quarnel-cli -qb oppo||c.tar folder
quarnel-cli -lboppo||c.tar folder
quarnel-cli -ob||a.bak b.ab folder
EOF_CASES
else
  fail "bash-completion is not installed (scripts/install-deps.sh installs it)"
fi

desktop=$root/usr/share/applications/quarnel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
grep -qx 'Exec=quarnel %f' "$desktop" || fail "the entry does not start quarnel with the file it is given"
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
