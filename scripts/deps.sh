#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any
# is missing, together with any further packages named as arguments.  As
# root it installs them; otherwise it prints the apt-get line to run and
# stops.  Run by run.sh, test.sh and the benchmark and fuzz scripts.
set -euo pipefail

FRG_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libcli11-dev
  qt6-base-dev
  xvfb xauth xdotool
  clang-14 libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64
  "$@"
)

missing=()
for pkg in "${FRG_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
