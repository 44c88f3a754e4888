#!/usr/bin/env bash
# Refreshes translations/quarnel_en.ts from the window's sources after a text
# has changed; then translate the new entries (Qt Linguist or by hand).
# lupdate does not follow nested namespace definitions, so its contexts lack
# our namespaces: the file keeps Qt's full class names (what tr() looks up at
# run time) and lupdate works on a copy with the short ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ts=$root/translations/quarnel_en.ts
tmp=$(mktemp --suffix=.ts)
trap 'rm -f "$tmp"' EXIT
classes="app::MainWindow app::FolderTree app::OutputFolderDialog app::PasswordDialog skin::MessageBox"
shorten=() lengthen=()
for c in $classes; do
  short=${c#*::}
  shorten+=(-e "s|<name>quarnel::$c</name>|<name>$short</name>|")
  lengthen+=(-e "s|<name>$short</name>|<name>quarnel::$c</name>|")
done
if [ -f "$ts" ]; then sed "${shorten[@]}" "$ts" >"$tmp"; else rm -f "$tmp"; fi
/usr/lib/qt6/bin/lupdate -silent -no-obsolete -locations none -source-language zh_CN -target-language en \
  "$root/src/app" "$root/src/skin" -ts "$tmp" 2> >(grep -v 'Qualifying with unknown namespace' >&2)
sed "${lengthen[@]}" "$tmp" >"$ts"
