# What an installation holds besides the two executables (installed in app/ and cli/), and the
# Debian package made of it: scripts/package runs CPack on this.
include(GNUInstallDirs)
set(FOLTRIN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${FOLTRIN_PACKAGING_DIR}/foltrin.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${FOLTRIN_PACKAGING_DIR}/foltrin.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${FOLTRIN_PACKAGING_DIR}/foltrin-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME foltrin.png)
endforeach()
install(FILES ${FOLTRIN_PACKAGING_DIR}/foltrin-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The portal's CA, which the system's trust store lacks. The programs look for it at
# <executable's folder>/../share/foltrin/, so the path is fixed rather than CMAKE_INSTALL_DATADIR;
# the copy in the build tree serves the programs in build/bin the same way.
set(FOLTRIN_CA_BUNDLE ${FOLTRIN_PACKAGING_DIR}/ca/russian-trusted-ca.pem)
install(FILES ${FOLTRIN_CA_BUNDLE} DESTINATION share/foltrin)
configure_file(${FOLTRIN_CA_BUNDLE} ${CMAKE_BINARY_DIR}/share/foltrin/russian-trusted-ca.pem
  COPYONLY)
# CMAKE_INSTALL_DOCDIR would be named after the CMake project ("Foltrin"); the package is
# "foltrin".
set(FOLTRIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/foltrin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${FOLTRIN_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/foltrin.service ${PROJECT_SOURCE_DIR}/docs/foltrin.timer
  DESTINATION ${FOLTRIN_DOC_DIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foltrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvests procurement notices into a spreadsheet-ready file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Foltrin queries the public procurement portal's extended search for a list of phrases,\n\
fetches every notice found and writes one row of fifteen fields per notice to a\n\
semicolon-separated, quoted, Windows-1251 file. foltrin is the desktop program with its\n\
window; foltrin-cli runs the same harvest unattended (cron, systemd timer).")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Foltrin developers <foltrin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries as dpkg-shlibdeps finds them (Qt, libcurl, OpenSSL), plus what Qt loads at run time:
# the platform plugins that draw the window, Qt's own Russian texts and the SQLite driver of the
# seen-notices store (Qt SQL only recommends it, and a server installed without recommends
# would fail every "only new" run with "Driver not loaded"), and the PostgreSQL driver of a store
# a team shares on a server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite, libqt6sql6-psql")
include(CPack)
