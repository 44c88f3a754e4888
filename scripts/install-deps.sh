#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building, running and testing
# Quarnel need. Packages already present are skipped, so a second run is quick.
set -euo pipefail

# One list per concern in scripts/deps/*.list: a package a line, "#" starts a
# comment. Keeping them apart lets each concern name its own packages.
packages=()
for list in "$(dirname "$0")"/deps/*.list; do
  while read -r line; do
    line=${line%%#*}
    for p in $line; do packages+=("$p"); done
  done <"$list"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
