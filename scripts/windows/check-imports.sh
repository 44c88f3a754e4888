#!/usr/bin/env bash
# Checks that every DLL the programs and libraries in each FOLDER import is
# in that folder (or, for a plugin, in the folder above) or is one of
# Windows' own. Prints what is missing and exits 1 when anything is.
#   scripts/windows/check-imports.sh FOLDER...
set -euo pipefail

# Windows' own DLLs (present on every Windows 10 and 11) that our programs,
# Qt and 7-Zip use.
system_dlls=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d9.dll d3d11.dll dwmapi.dll
dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll mpr.dll msvcrt.dll netapi32.dll ole32.dll
oleaut32.dll runtimeobject.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll
uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll "

system_dlls=$(echo $system_dlls)
system_dlls=" $system_dlls "
missing=0
checked=0
for folder in "$@"; do
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    here=$(dirname "$file")
    while read -r dll; do
      lower=${dll,,}
      case "$system_dlls" in *" $lower "*) continue ;; esac
      case "$lower" in api-ms-win-*|ext-ms-win-*) continue ;; esac
      found=
      for dir in "$here" "$folder"; do
        if ls "$dir" | grep -qixF "$dll"; then found=1; fi
      done
      if [ -z "$found" ]; then
        echo "missing: $file imports $dll" >&2
        missing=1
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
  done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
done
if [ "$checked" -eq 0 ]; then
  echo "no programs found in $*" >&2
  exit 1
fi
[ "$missing" -eq 0 ] && echo "imports: $checked programs and libraries, every DLL they import is there or is Windows' own"
exit "$missing"
