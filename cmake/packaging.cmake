# Installation and the Debian package. The program, its compressed manual
# page, the systemd units with the sysusers.d and tmpfiles.d entries that
# set the service up, the logrotate entry for the log, and the
# documentation (README, Debian changelog made from CHANGELOG.md,
# machine-readable copyright, the example batch and its script) are
# installed; the tests are not. The version is the project's, in the
# package, the manual page and the changelog alike.
include(GNUInstallDirs)

find_program(ZELOK_GZIP gzip REQUIRED)
set(CPACK_PACKAGE_CONTACT "zelok developers <zelok-dev@lists.zelok.org>")
set(zelok_doc_build ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${zelok_doc_build})

# gzip -n: no name and no time stamp in the file, so the same input always
# gives the same bytes.
function(zelok_gzip input output)
  execute_process(COMMAND ${ZELOK_GZIP} -9 -n -c ${input} OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${input} failed")
  endif()
endfunction()

configure_file(docs/zelok.1.in ${zelok_doc_build}/zelok.1 @ONLY)
zelok_gzip(${zelok_doc_build}/zelok.1 ${zelok_doc_build}/zelok.1.gz)

# The Debian changelog, rewritten whenever CHANGELOG.md changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
execute_process(
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_changelog.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md zelok "${CPACK_PACKAGE_CONTACT}"
  OUTPUT_FILE ${zelok_doc_build}/changelog
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the Debian changelog cannot be made from CHANGELOG.md")
endif()
zelok_gzip(${zelok_doc_build}/changelog ${zelok_doc_build}/changelog.gz)
# The NEWS.Debian entry: the newest release's section, which says first
# what an upgrade must do.
execute_process(
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_changelog.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md zelok "${CPACK_PACKAGE_CONTACT}" newest
  OUTPUT_FILE ${zelok_doc_build}/NEWS.Debian
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the NEWS.Debian entry cannot be made from CHANGELOG.md")
endif()
zelok_gzip(${zelok_doc_build}/NEWS.Debian ${zelok_doc_build}/NEWS.Debian.gz)

# The copyright file carries the licence's own text from LICENSE: every line
# indented by one blank, an empty line written as " .".
file(READ LICENSE zelok_license)
string(FIND "${zelok_license}" "Permission is hereby granted" zelok_license_start)
string(SUBSTRING "${zelok_license}" ${zelok_license_start} -1 zelok_license)
string(STRIP "${zelok_license}" zelok_license)
string(REPLACE "\n" "\n " ZELOK_LICENSE_TEXT " ${zelok_license}")
string(REPLACE "\n \n" "\n .\n" ZELOK_LICENSE_TEXT "${ZELOK_LICENSE_TEXT}")
configure_file(contrib/debian/copyright.in ${zelok_doc_build}/copyright @ONLY)

if(WIN32)
  # The Windows archive, zelok-VERSION-win64.zip: the program, its manual
  # in HTML, the documents, and the example batch with its reply and the
  # batch file that shows how a mailbox calls the server.
  find_program(ZELOK_MANDOC mandoc REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/zelok.html
    COMMAND ${ZELOK_MANDOC} -T html ${zelok_doc_build}/zelok.1
            > ${CMAKE_CURRENT_BINARY_DIR}/zelok.html
    DEPENDS ${zelok_doc_build}/zelok.1
    COMMENT "The manual page in HTML")
  add_custom_target(zelok_manual_html ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/zelok.html)
  install(TARGETS zelok RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelok.html README.md CHANGELOG.md LICENSE DESTINATION .)
  # The pages that README names, where it names them.
  install(FILES docs/windows.md docs/wiring.md DESTINATION docs)
  install(FILES examples/zelok.in examples/zelok.out examples/zelok.cmd DESTINATION examples)
else()
  install(TARGETS zelok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program also loses the compiler's .comment and .note sections,
  # which no run needs, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zelok\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES ${zelok_doc_build}/zelok.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${zelok_doc_build}/changelog.gz ${zelok_doc_build}/NEWS.Debian.gz ${zelok_doc_build}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The pages that README names, where it names them.
  install(FILES docs/wiring.md docs/windows.md docs/service.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  install(FILES examples/zelok.in examples/zelok.out DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The failure notice, which the set-up installs: nothing of it lies in
  # /usr/share/doc, which minimal systems leave out (Debian policy 12.3).
  # Its unit is static, started by the drop-in alone; the drop-in is
  # copied to /etc by the operator who wants it.
  install(FILES examples/zelok-notify.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/zelok RENAME notify.conf)
  # The set-up's test batch, for the same reason.
  install(FILES examples/zelok.in DESTINATION ${CMAKE_INSTALL_DATADIR}/zelok RENAME example.in)
  install(PROGRAMS examples/run.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # A statically linked program, which lintian asks about: the reason.
  if(ZELOK_STATIC)
    install(FILES contrib/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME zelok)
  endif()
  # Where systemd looks for units, sysusers.d and tmpfiles.d entries and
  # journal catalogs of packages: PREFIX/lib, never a multiarch library
  # directory (systemd reads /usr/local/lib too). The service's commands,
  # in PREFIX/lib/zelok, and the service name the program and them where
  # they are installed.
  set(zelok_unit_build ${CMAKE_CURRENT_BINARY_DIR}/unit)
  file(MAKE_DIRECTORY ${zelok_unit_build})
  foreach(unit_file zelok.service lib/run lib/try-failed)
    file(READ contrib/${unit_file} zelok_text)
    string(REPLACE "/usr/bin/zelok" "${CMAKE_INSTALL_FULL_BINDIR}/zelok" zelok_text "${zelok_text}")
    string(REPLACE "/usr/lib/zelok/" "${CMAKE_INSTALL_PREFIX}/lib/zelok/" zelok_text "${zelok_text}")
    get_filename_component(unit_name ${unit_file} NAME)
    file(WRITE ${zelok_unit_build}/${unit_name} "${zelok_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/contrib/${unit_file})
  endforeach()
  install(FILES contrib/zelok.path contrib/zelok-retry.timer ${zelok_unit_build}/zelok.service examples/zelok-failed.service
          DESTINATION lib/systemd/system)
  install(PROGRAMS ${zelok_unit_build}/run ${zelok_unit_build}/try-failed DESTINATION lib/zelok)
  install(FILES contrib/zelok.catalog DESTINATION lib/systemd/catalog)
  install(FILES contrib/zelok.sysusers DESTINATION lib/sysusers.d RENAME zelok.conf)
  install(FILES contrib/zelok.tmpfiles DESTINATION lib/tmpfiles.d RENAME zelok.conf)
  # logrotate reads /etc/logrotate.d alone, whatever the prefix: an entry in
  # /usr/local/etc/logrotate.d would never be read.
  set(ZELOK_LOGROTATE_DIR /etc/logrotate.d CACHE PATH "Where logrotate reads the entry for zelok.log")
  install(FILES contrib/zelok.logrotate DESTINATION ${ZELOK_LOGROTATE_DIR} RENAME zelok)
endif()

set(CPACK_PACKAGE_NAME zelok)
set(CPACK_PACKAGE_VENDOR "zelok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch distance (QRB) server for a packet mailbox")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "zelok answers the distance requests (QRB requests) that the users of an"
  "amateur-radio packet mailbox send to its QRB service. The mailbox collects"
  "the requests into zelok.in, runs zelok, and takes the replies from"
  "zelok.out into its message store. A request names a reference station by"
  "Maidenhead locator or by latitude and longitude, and any number of target"
  "locators. The reply gives the reference's position and the great-circle"
  "distance to every target, with a total per reference.")
# Which machines and releases the package runs on. Every program but the
# static one needs the C library of Debian 12 (bookworm) or later, glibc
# 2.36.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(zelok_package_architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE zelok_package_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(zelok_package_architecture STREQUAL "armhf")
  # The cross build's program is for ARMv6 (cmake/toolchains/armv6-static.cmake),
  # and so is one built on a Raspberry Pi 1 or Zero; one built on a Debian
  # armhf system is for ARMv7.
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("
    #if !defined(__ARM_ARCH) || __ARM_ARCH < 7
    #error ARMv6 or older
    #endif
    int main() {}" ZELOK_TARGET_ARMV7)
endif()
if(zelok_package_architecture STREQUAL "armhf" AND NOT ZELOK_TARGET_ARMV7 AND ZELOK_STATIC)
  set(zelok_package_platform
    "This package is for every Raspberry Pi with a 32-bit system: the Pi 1,"
    "Zero and Zero W (ARMv6), the Pi 2, Zero 2 W, 3, 4 and 5, and any other"
    "32-bit ARM with ARMv6 and VFPv2 or later, with Raspberry Pi OS bookworm"
    "or Debian 12 (bookworm) or later. Its program is built for ARMv6 with"
    "VFPv2 and linked statically: it needs no library of the system.")
elseif(zelok_package_architecture STREQUAL "armhf" AND NOT ZELOK_TARGET_ARMV7)
  set(zelok_package_platform
    "This package is built for ARMv6 with hardware floating point: every"
    "Raspberry Pi, the Pi 1, Zero and Zero W included, with Raspberry Pi OS"
    "bookworm or later.")
elseif(zelok_package_architecture STREQUAL "armhf")
  set(zelok_package_platform
    "This package is for 32-bit ARM with ARMv7-A and hardware floating point:"
    "the Raspberry Pi 2 or later, with Debian 12 (bookworm) or Raspberry Pi OS"
    "bookworm or later. It does not run on the ARMv6 Raspberry Pi 1, Zero and"
    "Zero W, which the package of the cross build serves.")
elseif(zelok_package_architecture STREQUAL "arm64")
  set(zelok_package_platform
    "This package is for 64-bit ARM (ARMv8-A) with a 64-bit system, such as"
    "the Raspberry Pi 2 v1.2, Zero 2 W, 3, 4 and 5, with Debian 12 (bookworm)"
    "or Raspberry Pi OS bookworm or later.")
elseif(zelok_package_architecture STREQUAL "amd64")
  set(zelok_package_platform
    "This package is for 64-bit x86 PCs with Debian 12 (bookworm) or later.")
endif()
if(zelok_package_platform)
  string(JOIN "\n" zelok_package_platform ${zelok_package_platform})
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\n${zelok_package_platform}")
endif()
# CMake reads a ";" in a quoted argument as a list separator, which split the
# description there: none may hold one.
if(CPACK_PACKAGE_DESCRIPTION MATCHES ";")
  message(FATAL_ERROR "the package description holds a \";\", which CMake reads as a list separator")
endif()
# The packaged program is the tested build, stripped of its debugging data.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zelok-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  # The logrotate entry lies under /etc, outside the prefix: the whole tree is
  # staged below DESTDIR, so nothing is installed on the building machine.
  set(CPACK_SET_DESTDIR ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts run systemd-sysusers and systemd-tmpfiles.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "systemd | systemd-standalone-sysusers | systemd-sysusers, systemd | systemd-standalone-tmpfiles | systemd-tmpfiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/contrib/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/contrib/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/contrib/debian/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/contrib/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
