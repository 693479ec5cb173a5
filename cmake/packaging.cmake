# The Debian package, made by CPack from the install rules: frg-recover,
# frg-recover-gui with its desktop entry and icons, and the sample maker
# frg-forge, under /usr; the libraries that they need become the package's
# dependencies through dpkg-shlibdeps.
#
#   cmake --build build && (cd build && cpack -G DEB -B ../dist)
#
# scripts/package.sh makes it, with the Windows installer beside it.
set(CPACK_PACKAGE_NAME frg-recover)
set(CPACK_PACKAGE_VENDOR "Fragment Recovery")
set(CPACK_PACKAGE_CONTACT "Fragment Recovery maintainers <frg-recover@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repair damaged archive fragment files (.FRG)")
set(CPACK_PACKAGE_DESCRIPTION
    "Walks a source folder, salvages every damaged archive fragment file \
(.FRG) and writes repaired copies under the same relative paths in a \
destination folder, with a plain-text log.  A window (frg-recover-gui) \
and a headless runner (frg-recover) drive the same engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
