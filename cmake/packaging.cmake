# Installation and the Debian package. The program, its manual page and the
# documentation with the example batch and the systemd units are installed;
# the tests are not. The version is the project's, in the package and the
# manual page alike.
include(GNUInstallDirs)

configure_file(docs/zelok.1.in zelok.1 @ONLY)

if(WIN32)
  # The Windows archive, zelok-VERSION-win64.zip: the program, its manual
  # in HTML, the documents, and the example batch with its reply and the
  # batch file that shows how a mailbox calls the server.
  find_program(ZELOK_MANDOC mandoc REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/zelok.html
    COMMAND ${ZELOK_MANDOC} -T html -O style=none ${CMAKE_CURRENT_BINARY_DIR}/zelok.1
            > ${CMAKE_CURRENT_BINARY_DIR}/zelok.html
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/zelok.1
    COMMENT "The manual page in HTML")
  add_custom_target(zelok_manual_html ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/zelok.html)
  install(TARGETS zelok RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelok.html README.md CHANGELOG.md DESTINATION .)
  install(FILES examples/zelok.in examples/zelok.out examples/zelok.cmd DESTINATION examples)
else()
  install(TARGETS zelok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelok.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/zelok.in examples/zelok.out contrib/zelok.path contrib/zelok.service
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME zelok)
set(CPACK_PACKAGE_VENDOR "zelok developers")
set(CPACK_PACKAGE_CONTACT "zelok developers <zelok-dev@lists.zelok.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch distance (QRB) server for a packet mailbox")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "zelok answers the distance requests (QRB requests) that the users of an"
  "amateur-radio packet mailbox send to its QRB service. The mailbox collects"
  "the requests into zelok.in, runs zelok, and takes the replies from"
  "zelok.out into its message store. A request names a reference station by"
  "Maidenhead locator or by latitude and longitude, and any number of target"
  "locators. The reply gives the reference's position and the great-circle"
  "distance to every target, with a total per reference.")
# The packaged program is the tested build, stripped of its debugging data.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zelok-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
