# Sourced by the build scripts (needs $root). ccache_options_for DIR sets
# ccache_options: the CMake options that put ccache in front of the
# compilers. Each build folder's flags differ, so the gain is on the next
# build of the same kind: a stage built again, or a fresh clone of a tree
# built before (CI's clean clone on a machine that built it).
#   QUARNEL_CCACHE=1  use it      QUARNEL_CCACHE=0  do not
#   unset             use it in a new build folder; a folder made before
#                     keeps its choice, as a change would recompile it all
ccache_options_for() {
  local cache=$1/CMakeCache.txt want=${QUARNEL_CCACHE:-}
  ccache_options=()
  if ! command -v ccache >/dev/null 2>&1; then
    want=0
  elif [ -z "$want" ]; then
    if [ ! -f "$cache" ] || grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=ccache$' "$cache"; then
      want=1
    else
      return 0
    fi
  fi
  if [ "$want" = 0 ]; then
    ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
    return 0
  fi
  # Paths inside the tree are hashed relative to it, and the folder a
  # compile runs in not at all, so a clone in another folder hits too (the
  # price: a cached object's debug information may name the other folder).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
