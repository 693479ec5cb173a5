#!/usr/bin/env bash
# Installs the Debian packages that are missing, for one purpose:
#
#   deps.sh run    what building and running the programs need
#   deps.sh build  that, and what building the tests needs
#   deps.sh test   that, and what the tests, the sanitizer, fuzz and
#                  Windows builds and the packages need
#   deps.sh lint   what building and running need, and the lint's tools
#                  (clang-format, clang-tidy) with the tests' headers
#
# Further packages may follow the purpose.  As root it installs them;
# otherwise it prints the apt-get line to run and stops.
set -euo pipefail

purpose="${1:-test}"
shift || true

RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev liburing-dev
  qt6-base-dev
)
BUILD_PACKAGES=(
  libgtest-dev libgmock-dev
  libfuse3-dev fuse3
)
LINT_PACKAGES=(
  libgtest-dev libgmock-dev clang-format-14 clang-tidy-14
)
TEST_PACKAGES=(
  xvfb xauth xdotool exfatprogs exfat-fuse
  clang-14 libclang-rt-14-dev clang-tidy-14
  g++-mingw-w64-x86-64-posix wine wine64
  dpkg-dev file nsis
  lintian man-db appstream desktop-file-utils
)

case "$purpose" in
  run) wanted=("${RUN_PACKAGES[@]}" "$@") ;;
  build) wanted=("${RUN_PACKAGES[@]}" "${BUILD_PACKAGES[@]}" "$@") ;;
  test) wanted=("${RUN_PACKAGES[@]}" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "$@") ;;
  lint) wanted=("${RUN_PACKAGES[@]}" "${LINT_PACKAGES[@]}" "$@") ;;
  *) echo "usage: deps.sh run|build|test|lint [PACKAGE...]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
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
