# The Debian package, made by CPack from the install rules: frg-recover,
# frg-recover-gui with its desktop entry, AppStream metadata and icons,
# and the sample maker frg-forge, under /usr, with their manual pages and
# bash completions; the libraries that they need become the package's
# dependencies through dpkg-shlibdeps.  This file adds what Debian asks of
# every package: the copyright file (made from LICENSE), the changelog
# (packaging/debian/changelog, gzipped), programs stripped of the
# compiler's notes, and lintian's overrides with their reasons.  The package passes lintian (scripts/package-test.sh
# runs it).
#
#   cmake --build build && (cd build && cpack -G DEB -B ../dist)
#
# scripts/package.sh makes it, with the Windows installer beside it.
include(${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)

set(FRG_MAINTAINER
    "Fragment Recovery maintainers <frg-recover@users.noreply.github.com>")
set(debian_source ${PROJECT_SOURCE_DIR}/packaging/debian)
set(debian_build ${PROJECT_BINARY_DIR}/debian)
# The package's name, not the project's (CMAKE_INSTALL_DOCDIR).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/frg-recover)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${debian_source}/copyright.in
             ${debian_source}/changelog)

# The text of a file of packaging/debian/ without the comment lines ("#")
# that open it.
function(frg_read_debian_file name out_var)
  file(READ ${debian_source}/${name} text)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# copyright: the licence's terms from LICENSE (after its title and
# copyright line), each line indented by one space, "." for an empty one.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(FRG_LICENSE_TEXT " ${licence}")
frg_read_debian_file(copyright.in copyright)
string(CONFIGURE "${copyright}" copyright @ONLY)
file(GENERATE OUTPUT ${debian_build}/copyright CONTENT "${copyright}")

frg_read_debian_file(changelog changelog)
file(GENERATE OUTPUT ${debian_build}/changelog CONTENT "${changelog}")
frg_gzip(${debian_build}/changelog ${debian_build}/changelog.gz)
add_custom_target(frg_debian_changelog ALL DEPENDS ${debian_build}/changelog.gz)

install(FILES ${debian_build}/copyright ${debian_build}/changelog.gz
        DESTINATION ${doc_dir})
install(FILES ${debian_source}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME frg-recover)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/frg-recover
              ${PROJECT_SOURCE_DIR}/packaging/bash-completion/frg-forge
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# A stripped install (CPack's, or cmake --install --strip) also drops the
# .comment and .note sections, where the compiler and the C library's
# start files leave their names and versions, as Debian's own packages do.
set(programs frg-recover frg-forge)
if(TARGET frg-recover-gui)
  list(APPEND programs frg-recover-gui)
endif()
foreach(program IN LISTS programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                              --remove-section=.note \"\${program}\"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"strip \${program}: \${failed}\")
      endif()
    endif()")
endforeach()

set(CPACK_PACKAGE_NAME frg-recover)
set(CPACK_PACKAGE_VENDOR "Fragment Recovery")
set(CPACK_PACKAGE_CONTACT "${FRG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repair damaged archive fragment files (.FRG)")
# Lines of at most 80 columns, as Debian wants them; an empty line ends a
# paragraph.
set(CPACK_PACKAGE_DESCRIPTION
    "A fragment file is a file header followed by a chain of frames.  When the
chain breaks (a frame header fails its check, or a frame runs past the end
of the file), the rest of the file is lost to any program that follows the
chain.

This package walks a source folder tree, scans every damaged fragment file
(.FRG) for the frames behind the break, and writes a repaired copy under
the same relative path in a destination folder, with a plain-text log.  The
source tree is only read.  It holds:
 - frg-recover-gui, the window;
 - frg-recover, the same job from the command line, with a check that
   writes nothing and a JSON Lines report for scripts;
 - frg-forge, which makes sample fragment files, intact or damaged.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
