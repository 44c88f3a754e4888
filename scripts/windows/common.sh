# Shared by the Windows build and test scripts (sourced, needs $root).

win_toolchain=$root/cmake/mingw-w64-x86_64.cmake

if [ -n "${QUARNEL_WIN_CACHE:-}" ]; then
  win_cache=$QUARNEL_WIN_CACHE
elif mkdir -p /var/cache/quarnel-win 2>/dev/null && [ -w /var/cache/quarnel-win ]; then
  win_cache=/var/cache/quarnel-win
else
  win_cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarnel-win
fi
mkdir -p "$win_cache"

note() { echo "windows: $*" >&2; }
fail() { echo "windows: $*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Runs "$@" in this shell (so it can set variables) and prints how long it took.
timed() {
  local what=$1 start end
  shift
  start=$(date +%s)
  "$@"
  end=$(date +%s)
  note "$what: $((end - start)) s"
}
