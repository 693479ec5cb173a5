#!/usr/bin/env bash
# Makes both packages (scripts/package.sh) and installs each as a user
# would, then runs what it installed:
#
# - the Debian package: lintian finds no error and no warning in it; then
#   `apt-get install ./dist/NAME.deb` (as root; as another user its files
#   are unpacked into a temporary folder instead), then the installed
#   frg-recover repairs a forged tree, the desktop entry names an installed
#   program, and the installed frg-recover-gui starts (offscreen) and runs
#   until it is ended; the copyright file and the changelog are there,
#   the changelog and the AppStream metadata name this version, `man`
#   shows each program's page without a groff warning, each bash
#   completion registers itself, the AppStream metadata and the desktop
#   entry validate; afterwards the package is removed again;
# - the Windows installer, under Wine in a prefix of its own
#   ($FRG_WINE_GUI_PREFIX): installed silently into a fresh folder
#   (/S /D=...), the installed frg-recover.exe repairs a forged tree, the
#   licence and the Start-menu shortcut are there, and the silent
#   uninstaller removes it all.
#
#   bash scripts/package-test.sh
# Exit status 0 on success, 1 on failure.  A check whose tools are missing
# is left out with a note.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
dist="$root/dist"

fail() { echo "package-test: $*" >&2; exit 1; }

bash "$root/scripts/package.sh"

version=$(sed -n 's/^project(frg_recover VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb="$dist/frg-recover_${version}_amd64.deb"
setup="$dist/frg-recover-$version-setup.exe"

work=$(mktemp -d)
installed_deb=0
cleanup() {
  if [[ $installed_deb == 1 ]]; then
    apt-get remove -y -q frg-recover >/dev/null 2>&1 || true
  fi
  if [[ -n ${WINEPREFIX:-} ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A forged tree in $1/src, with its manifest, and the number of copies
# that its repair must give.
forge_tree() {
  "$build/tools/frg-forge" tree "$1/src" --files 12 --folders 3 \
    --damage mixed --size 512K --seed 11 --manifest "$1/manifest.txt" \
    >/dev/null
  mkdir -p "$1/dst"
  grep -c '^file .* copy=1 ' "$1/manifest.txt"
}
# Checks the log and the copies in $1/dst against $2 copies expected.
check_repair() {
  local log="$1/dst/RecoveryLog.txt" copies
  [[ -f $log ]] || fail "$3: no log"
  grep -q 'Recovery completed' "$log" || { cat "$log" >&2; fail "$3: the run did not complete"; }
  copies=$(find "$1/dst" -type f ! -name RecoveryLog.txt | wc -l)
  [[ $copies -eq $2 ]] || fail "$3: $copies copies, $2 expected"
}

# What Debian asks of the package's files, installed under $1 (/usr).
check_debian_files() {
  local prefix=$1 doc="$1/share/doc/frg-recover" top name
  grep -q '^License: Expat' "$doc/copyright" 2>/dev/null ||
    fail "no copyright file with the licence"
  top=$(zcat "$doc/changelog.gz" 2>/dev/null |
    sed -n '1s/^frg-recover (\([^)]*\)).*/\1/p') || true
  [[ $top == "$version" ]] ||
    fail "the changelog's newest entry is ${top:-missing}, not $version (packaging/debian/changelog)"
  check_man_pages "$prefix"
  for name in frg-recover frg-forge; do
    bash -c 'source "$1" && complete -p "$2"' _ \
      "$prefix/share/bash-completion/completions/$name" "$name" \
      >/dev/null 2>&1 || fail "no bash completion for $name"
  done
  local metainfo="$prefix/share/metainfo/io.github.frg_recover.frg_recover_gui.metainfo.xml"
  [[ -f $metainfo ]] || fail "no AppStream metadata"
  top=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
  [[ $top == "$version" ]] ||
    fail "the AppStream metadata's newest release is ${top:-missing}, not $version"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.txt" 2>&1 ||
      { cat "$work/appstream.txt" >&2; fail "the AppStream metadata does not validate"; }
  else
    echo "package-test: no appstreamcli: the AppStream metadata is not validated" >&2
  fi
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/frg-recover-gui.desktop" ||
      fail "the desktop entry does not validate"
  fi
}
# Each program's page, gzipped in man1, renders without a groff warning
# (as lintian renders it); installed, `man NAME` finds it.
check_man_pages() {
  local name page warnings
  for name in frg-recover frg-recover-gui frg-forge; do
    page="$1/share/man/man1/$name.1.gz"
    [[ -f $page ]] || fail "no manual page $page"
    command -v man >/dev/null || continue
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "groff warnings in $page: $warnings"
    if [[ $1 == /usr ]]; then
      MANPAGER=cat MANWIDTH=80 man "$name" >"$work/man.txt" 2>&1 &&
        grep -q "^NAME" "$work/man.txt" || fail "man $name shows no page"
    fi
  done
}

echo "== Debian package: $deb"
[[ -f $deb ]] || fail "no package $deb"
if command -v lintian >/dev/null; then
  # Informational tags are shown, errors and warnings fail the run.
  lintian --info --display-info --fail-on error,warning "$deb" ||
    fail "lintian: errors or warnings in $deb"
  echo "package-test: lintian: no error and no warning"
else
  echo "package-test: no lintian: the package is not checked by it" >&2
fi
mkdir -p "$work/deb"
expected=$(forge_tree "$work/deb")
if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  if dpkg-query -W -f='${Status}' frg-recover 2>/dev/null | grep -q "ok installed"; then
    fail "frg-recover is installed already; remove it first"
  fi
  installed_deb=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
  prefix=/usr
else
  echo "package-test: not root: the package is unpacked, not installed" >&2
  dpkg-deb -x "$deb" "$work/unpacked"
  prefix="$work/unpacked/usr"
fi
"$prefix/bin/frg-recover" "$work/deb/src" "$work/deb/dst" >/dev/null 2>&1 ||
  fail "the installed frg-recover failed"
check_repair "$work/deb" "$expected" "installed frg-recover"
entry="$prefix/share/applications/frg-recover-gui.desktop"
[[ -f $entry ]] || fail "no desktop entry"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[[ -x $prefix/bin/$program ]] || fail "the desktop entry starts $program, which is not installed"
[[ -f $prefix/share/icons/hicolor/48x48/apps/frg-recover-gui.png ]] || fail "no icon"
check_debian_files "$prefix"
# The window starts (all its libraries found) and stays until it is ended.
QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" >"$work/gui.log" 2>&1 &
gui=$!
sleep 3
if ! kill -0 "$gui" 2>/dev/null; then
  cat "$work/gui.log" >&2
  fail "the installed frg-recover-gui did not start"
fi
kill "$gui"
wait "$gui" 2>/dev/null || true
if [[ $installed_deb == 1 ]]; then
  apt-get remove -y -q frg-recover >/dev/null
  installed_deb=0
  [[ ! -e /usr/bin/frg-recover ]] || fail "the package's removal left /usr/bin/frg-recover"
fi
echo "package-test: Debian package installed, ran and removed"

if [[ ! -f $setup ]] || ! command -v wine >/dev/null; then
  echo "package-test: Windows installer not checked (needs it built, and wine)" >&2
  exit 0
fi
echo "== Windows installer: $setup"
unset DISPLAY WAYLAND_DISPLAY
source "$root/scripts/wine-prefix.sh"
use_wine_prefix "$wine_gui_prefix"
folder="FrgTest$$"
target="$WINEPREFIX/drive_c/$folder"
wine "$setup" /S "/D=C:\\$folder" >/dev/null 2>&1 </dev/null ||
  fail "the silent installation failed"
for file in frg-recover.exe frg-recover-gui.exe LICENSE.txt uninstall.exe; do
  [[ -f $target/$file ]] || fail "the installer did not install $file"
done
shortcut=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
  -name 'Fragment Recovery.lnk' 2>/dev/null | head -n1)
[[ -n $shortcut ]] || fail "no Start-menu shortcut"
mkdir -p "$work/win"
expected=$(forge_tree "$work/win")
wine "C:\\$folder\\frg-recover.exe" "Z:${work//\//\\}\\win\\src" \
  "Z:${work//\//\\}\\win\\dst" >/dev/null 2>&1 </dev/null ||
  fail "the installed frg-recover.exe failed"
check_repair "$work/win" "$expected" "installed frg-recover.exe"
# The uninstaller runs from a copy of itself unless told where it is.
wine "C:\\$folder\\uninstall.exe" /S "_?=C:\\$folder" >/dev/null 2>&1 </dev/null ||
  fail "the silent uninstallation failed"
rm -f "$target/uninstall.exe"  # a copy that ran from its own folder stays
[[ ! -e $target/frg-recover.exe && ! -e $target/frg-recover-gui.exe ]] ||
  fail "the uninstaller left the programs"
[[ ! -e $target/LICENSE.txt ]] || fail "the uninstaller left LICENSE.txt"
[[ ! -e $shortcut ]] || fail "the uninstaller left the shortcut"
rmdir "$target" 2>/dev/null || true
echo "package-test: Windows installer installed, ran and uninstalled silently"
