# Installation: the program in bin/, the DOS directory (COMMAND.COM and the
# archivers) in libexec/tulvek/, the configuration file in etc/tulvek/ (in
# /etc/tulvek/ for the prefix /usr), the manual, the README, a working
# sample configuration, the systemd examples, a configuration for each BBS
# reader of the list, the copyright and the changelog; and a Debian package
# of it all.
install(TARGETS tulvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The DOS directory: COMMAND.COM, and the archiver program with a link to it
# for each archiver name (TULVEK_ARCHIVER_NAMES, which
# src/archivers/CMakeLists.txt reads from the table archivers.def).
install(TARGETS tulvek_command tulvek_archiver
        RUNTIME DESTINATION ${TULVEK_DOSDIR_REL})
install(CODE "
  foreach(name ${TULVEK_ARCHIVER_NAMES})
    file(CREATE_LINK tulvek_archiver
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TULVEK_DOSDIR_REL}/\${name}\"
         SYMBOLIC)
  endforeach()
")
# A stripping install (the package) also drops the sections that only name
# the compiler, as Debian's own packaging does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(p ${CMAKE_INSTALL_BINDIR}/tulvek ${TULVEK_DOSDIR_REL}/COMMAND.COM
              ${TULVEK_DOSDIR_REL}/tulvek_archiver)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${p}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")

# The manual and the changelog compressed, as Debian ships them.
find_program(TULVEK_GZIP gzip REQUIRED)
set(TULVEK_MAN_GZ ${CMAKE_BINARY_DIR}/doc/tulvek.1.gz)
set(TULVEK_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${TULVEK_MAN_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "'${TULVEK_GZIP}' -9nc '${CMAKE_SOURCE_DIR}/docs/tulvek.1' > '${TULVEK_MAN_GZ}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tulvek.1 VERBATIM)
add_custom_command(OUTPUT ${TULVEK_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "'${TULVEK_GZIP}' -9nc '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${TULVEK_CHANGELOG_GZ}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(tulvek_docs ALL DEPENDS ${TULVEK_MAN_GZ} ${TULVEK_CHANGELOG_GZ})

install(FILES ${TULVEK_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/examples/TULVEK.CFG
              ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${TULVEK_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's notes that do not apply, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tulvek)
# A nightly job over a whole board: a systemd service and its timer.
install(FILES ${CMAKE_SOURCE_DIR}/examples/systemd/tulvek-board.service
              ${CMAKE_SOURCE_DIR}/examples/systemd/tulvek-board.timer
              ${CMAKE_SOURCE_DIR}/examples/systemd/board.cfg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)
# A TULVEK.CFG for each BBS reader of the list (README, "Reading the list in
# your BBS").
foreach(reader synchronet enigma pcboard oneline)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/lists/${reader}/TULVEK.CFG
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/lists/${reader})
endforeach()

# The configuration file, every setting commented out, where the installed
# program looks for it: worked out from the prefix at install time, so that
# `cmake --install --prefix` and the package agree with the program.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(tulvek_cfgdir /etc/tulvek)
  else()
    set(tulvek_cfgdir \"\${CMAKE_INSTALL_PREFIX}/etc/tulvek\")
  endif()
  file(INSTALL DESTINATION \"\${tulvek_cfgdir}\" TYPE FILE
       FILES \"${CMAKE_SOURCE_DIR}/packaging/TULVEK.CFG\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tulvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tulvek developers <tulvek@tulvek.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps the description list (FILES.BBS) of a BBS file area up to date")
set(CPACK_PACKAGE_DESCRIPTION
    "Tulvek runs in a bulletin-board file area: for every archive (ZIP, ARJ,
LZH, ARC, ZOO, and RAR, 7-Zip and PAK where configured) it has the archiver
list the archive, extracts its description file (FILE_ID.DIZ or another
configured name) and writes or replaces the archive's entry in the area's
FILES.BBS, carrying the download counter over. It writes the same CP437
bytes as the MS-DOS program it follows.")
# Installed as the package installs it: the prefix /usr, the configuration
# in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends: what dpkg-shlibdeps finds the programs linked with, each with
# the version its symbols need, and what it cannot see: libzip and
# libarchive, which the archivers load when an archive of theirs comes
# along (libzip 1.7.0 for the newest function loaded, libarchive 3.6.2 for
# the RAR and 7-Zip reading of Debian 12's), and the programs unar and arj.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libzip4 (>= 1.7.0), libarchive13 (>= 3.6.2), unar, arj")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
